#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "text/error_words.h"
#include "text/messages.h"

namespace {

struct LanguageScope {
    explicit LanguageScope(Language lang) { set_current_language(lang); }
    ~LanguageScope() { set_current_language(Language::En); }
};

}  // namespace

TEST(ErrorWords, KnownPhrasesAreSaidInTheLanguageTheRestStays) {
    const struct {
        Language lang;
        const char* english;
        const char* shown;
    } cases[] = {
        {Language::En, "/a/s.json: Snapshots must describe the same folder; this one is of /x",
         "/a/s.json: Snapshots must describe the same folder; this one is of /x"},
        {Language::De, "/a/s.json: not valid JSON at line 4, column 20", "/a/s.json: kein gültiges JSON bei Zeile 4, Spalte 20"},
        {Language::Ja, "/a/s.json: not valid JSON at line 4, column 20",
         "/a/s.json: 有効な JSON ではありません。位置：4 行 20 列"},
        {Language::De, "/a/s.json: the text ends before the JSON does, at line 1, column 89",
         "/a/s.json: der Text endet vor dem JSON, bei Zeile 1, Spalte 89"},
        {Language::ZhTW, "/a/s.json: Snapshots must describe the same folder; this one is of /home/a",
         "/a/s.json: 快照必須描述同一個資料夾；這份描述的是 /home/a"},
        {Language::Fr, "/tmp/x: File exists", "/tmp/x: Un élément de ce nom existe déjà"},
        // After words it does not know, the position is still said.
        {Language::Fr, "/a/s.json: type error: \"size\" must be a number, not string at line 1, column 91",
         "/a/s.json: type error: \"size\" must be a number, not string à la ligne 1, colonne 91"},
        // Not known, or only like a known one: left as it is.
        {Language::Ja, "/tmp/line 5, column x: Something else", "/tmp/line 5, column x: Something else"},
        {Language::Ru, "", ""},
    };
    for (const auto& c : cases) {
        LanguageScope scope(c.lang);
        EXPECT_EQ(localized_error(c.english), c.shown) << c.english;
    }
}

// The phrases are the C library's own words: a table that drifted from them
// would leave the errors a user meets most in English.
TEST(ErrorWords, TheCLibrarysCommonErrorsAreKnown) {
    LanguageScope scope(Language::Ko);
    for (const int e : {ENOENT, EEXIST, EISDIR, ENOTDIR, EACCES, ENOSPC, EROFS, ENAMETOOLONG}) {
        const std::string english = std::strerror(e);
        EXPECT_NE(localized_error(english), english) << english;
    }
}
