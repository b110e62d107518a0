#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/display_name.h"
#include "text/utf8.h"

namespace {

std::string utf8(std::u32string_view chars) {
    std::string out;
    for (char32_t c : chars) append_utf8(out, c);
    return out;
}

std::u32string chars_of(std::string_view text) {
    std::u32string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char c = decode_utf8(text, pos);
        out += c.code;
        pos += c.len;
    }
    return out;
}

struct Case {
    const char* why;
    std::string name;  // logical, as stored
    std::u32string shown;  // left to right on screen
};

TEST(DisplayName, OneLineInVisualOrder) {
    const Case cases[] = {
        {"printable ASCII as it is", "Report (final) #2.txt", U"Report (final) #2.txt"},
        {"other scripts left to right as they are", "Größe 文件 файл", U"Größe 文件 файл"},
        {"newline and tab as their pictures", "a\nb\tc", U"a␊b␉c"},
        {"every C0 control and DEL", std::string("\x00\x01\x1B\x1F\x7F", 5), U"␀␁␛␟␡"},
        {"C1 controls by their code", "x\xC2\x85y\xC2\x9F", U"x⟨U+0085⟩y⟨U+009F⟩"},
        {"invalid UTF-8 as U+FFFD per ill-formed part", "bad\xFF\xC0\xAF|\xE2\x82", U"bad\uFFFD\uFFFD\uFFFD|\uFFFD"},
        // Visual left to right: final feh, medial lam, initial meem.
        {"Arabic reversed and joined", "ملف", U"\uFED2\uFEE0\uFEE3"},
        // Seen initial, the final lam-alef ligature (its filler dropped), meem alone.
        {"lam-alef becomes one ligature", "سلام", U"\uFEE1\uFEFC\uFEB3"},
        {"Hebrew inside Latin", "abc שלום def", U"abc םולש def"},
        // Numbers after right-to-left text belong to its run.
        {"digits after Hebrew join its run", "abc שלום 123", U"abc 123 םולש"},
        {"a name that starts right to left reads right to left", "שלום abc", U"abc םולש"},
        {"brackets mirrored in a right-to-left name", "(מה)", U"(המ)"},
        {"a newline stays inside the one line", "שלום\nabc", U"abc␊םולש"},
        {"direction marks and embeddings are not drawn", "a\u200Fb\u202Bc\u202C", U"abc"},
        {"invalid bytes in right-to-left text", "م\xD9", U"\uFFFD\uFEE1"},
    };
    for (const Case& c : cases) {
        const std::string shown = display_name(c.name);
        EXPECT_EQ(shown, utf8(c.shown)) << c.why;
        EXPECT_TRUE(is_valid_utf8(shown)) << c.why;
    }
}

// The glyph atlas is built from the characters of the names plus their
// display forms: everything display_name draws for a name must be among them.
TEST(DisplayName, DisplayFormsCoverWhatIsDrawn) {
    const std::vector<std::string> names = {"سلام", "ملف", "لأ پیام", "(שלום) [x]", "a\nb\x7F\xC2\x85", "ـبـ"};
    for (const std::string& name : names) {
        CodepointSet set;
        set.add_text(name);
        add_display_forms(set);
        for (char32_t c : chars_of(display_name(name))) {
            if (c < 0x80) continue;  // ASCII is always in the atlas
            EXPECT_TRUE(set.has(c)) << name << ": U+" << std::hex << static_cast<unsigned>(c);
        }
    }
}

}  // namespace
