/*
 * Tests that file_uri makes a file URI from an absolute path, escaping every byte except
 * unreserved characters and "/", and returns an empty string for relative or empty paths. It also
 * tests that GLib's g_filename_from_uri recovers the original bytes from the URI.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/shell.h"

namespace {

TEST(FileUri, EveryByteButUnreservedAndSlashIsEscaped) {
    // Each byte is escaped alone, whether or not it is valid UTF-8. The lone 0xFF becomes %FF, and
    // "ö" becomes two escapes, %C3%B6.
    const std::pair<std::string, std::string> cases[] = {
        {"/home/ana/notes.txt", "file:///home/ana/notes.txt"},
        {"/", "file:///"},
        {"/~ana/a-b_c.d", "file:///~ana/a-b_c.d"},
        {"/dir/na\xFFme", "file:///dir/na%FFme"},
        {"/a b/c%d#e?f", "file:///a%20b/c%25d%23e%3Ff"},
        {"/x;y=z&w+v:@!$'()*,[]", "file:///x%3By%3Dz%26w%2Bv%3A%40%21%24%27%28%29%2A%2C%5B%5D"},
        {"/Größe", "file:///Gr%C3%B6%C3%9Fe"},
        {"/two\nlines\t\x7F", "file:///two%0Alines%09%7F"},
        {"relative/path", ""},
        {"", ""},
    };
    for (const auto& [path, uri] : cases) EXPECT_EQ(file_uri(path), uri) << path;
}

// What the desktop reads back from the URI is the path, byte for byte.
TEST(FileUri, TheDesktopReadsBackTheExactBytes) {
    for (const std::string path : {"/dir/na\xFFme", "/a b/%41#?;\xC3", "/\xE6\x96\x87\xE4\xBB\xB6/\x80\x81"}) {
        const std::string uri = file_uri(path);
        // g_filename_from_uri returns a newly allocated string, released below with g_free, or
        // null when it rejects the URI.
        gchar* back = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        ASSERT_NE(back, nullptr) << uri;
        EXPECT_EQ(std::string(back), path) << uri;
        g_free(back);
    }
}

}  // namespace
