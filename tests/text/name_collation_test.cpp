// The order of names: each language's collation, numbers by value, a total
// order over bytes that need not be UTF-8, and the same answers from the
// keys as from the full comparison.

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <random>
#include <string>
#include <vector>

#include "text/name_collation.h"

namespace {

std::string code(Language lang) { return std::string(language_code(lang)); }

void expect_ascending(Language lang, const std::vector<std::string>& names) {
    const NameCollation& c = name_collation(lang);
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = 0; j < names.size(); ++j) {
            const int r = compare_names(c, names[i], names[j]);
            EXPECT_EQ(r < 0, i < j) << code(lang) << ": \"" << names[i] << "\" vs \"" << names[j] << "\"";
            EXPECT_EQ(r == 0, i == j) << code(lang) << ": \"" << names[i] << "\" vs \"" << names[j] << "\"";
        }
    }
}

TEST(NameCollation, NumbersByValueCaseAfterLettersInEveryLanguage) {
    const std::vector<std::string> files = {"file",    "File",       "file01",  "file1",  "File1",  "file2",
                                            "file10",  "file10.txt", "file10a", "file11", "file100"};
    // Accents come after the letters (Chinese, for pinyin's tones, before
    // them), case after the accents.
    const std::vector<std::string> accents = {"resume", "Resume", "résumé", "Résumé", "resumes"};
    const std::vector<std::string> tones = {"résumé", "Résumé", "resume", "Resume", "resumes"};
    // Numbers of any length, leading zeros dropped: a name with more of them
    // sorts beside the same number, before it by its bytes.
    const std::vector<std::string> long_numbers = {"n4",
                                                   "n" + std::string(300, '0') + "5",
                                                   "n5",
                                                   "n9",
                                                   "n10",
                                                   "n" + std::string(254, '9'),
                                                   "n1" + std::string(255, '0'),
                                                   "n1" + std::string(300, '0')};
    // Invalid bytes collate as U+FFFD (after every letter) and among
    // themselves by their bytes; numbers after them still by value.
    const std::vector<std::string> bytes = {"ab", "a\xef\xbf\xbd", "a\xfe", "a\xff", "a\xff" "2", "a\xff" "10", "b"};
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l) {
        const auto lang = static_cast<Language>(l);
        expect_ascending(lang, files);
        expect_ascending(lang, lang == Language::ZhTW || lang == Language::ZhCN ? tones : accents);
        expect_ascending(lang, long_numbers);
        expect_ascending(lang, bytes);
    }
}

TEST(NameCollation, EachLanguageReadsItsOwnWay) {
    const struct {
        Language lang;
        std::vector<std::string> ascending;
    } cases[] = {
        {Language::Es, {"nz", "ña", "oa"}},  // ñ is a letter of its own
        {Language::En, {"ña", "nz", "oa"}},  // an n with a tilde
        {Language::En, {"apple", "яблоко", "中", "阿"}},
        {Language::Ru, {"яблоко", "apple"}},  // Cyrillic first
        {Language::ZhCN, {"阿", "中", "apple"}},  // Han first, by pinyin: ā before zhōng
        {Language::ZhTW, {"中", "阿", "apple"}},  // by strokes: 4 before 8
        {Language::Ja, {"apple", "あ", "イ", "中"}},  // Latin, kana, kanji
        {Language::Ko, {"가", "나", "apple"}},  // Hangul first
    };
    for (const auto& c : cases) expect_ascending(c.lang, c.ascending);
}

// Against ICU's own collator with numeric ordering on: names from pieces that
// join (combining marks, contractions such as l·, prefixes such as the
// Japanese ー), leave the plane, or are not UTF-8.
TEST(NameCollation, AgreesWithTheNumericCollator) {
    const char* pieces[] = {"a", "b", "A", "B", "e", "é", "É", "e\u0301", "o\u0308\u0323", "z", "0", "1", "2", "9",
                            "00", " ", "-", "_", ".", "ß", "ф", "Ф", "я", "写", "真", "資", "料", "자", "료",
                            "ア", "ー", "あ", "ñ", "N", "l", "·", "ç", "😀", "\xff", "\xc3", "ö", "Å", "ǆ", "ﬁ",
                            "ｆ", "ค", "เ"};
    constexpr const char* LOCALES[] = {"zh_TW", "zh_CN", "en", "ja", "ko", "de", "fr", "es", "ru", "pt"};
    std::mt19937 random(27);
    const auto name = [&] {
        std::string s;
        for (std::size_t k = 1 + random() % 6; k > 0; --k) s += pieces[random() % std::size(pieces)];
        return s;
    };
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l) {
        const auto lang = static_cast<Language>(l);
        const NameCollation& c = name_collation(lang);
        UErrorCode status = U_ZERO_ERROR;
        UCollator* icu = ucol_open(LOCALES[l], &status);
        ucol_setAttribute(icu, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        std::size_t disagreements = 0, compared = 0;
        for (int i = 0; i < 20000; ++i) {
            const std::string a = name();
            // Half share a start, so later characters decide.
            const std::string b = random() % 2 ? a.substr(0, random() % (a.size() + 1)) + name() : name();
            const int mine = compare_names(c, a, b);
            EXPECT_EQ(mine, -compare_names(c, b, a)) << a << " | " << b;
            EXPECT_EQ(mine == 0, a == b) << a << " | " << b;
            std::string ka, kb;
            append_name_key(c, ka, a);
            append_name_key(c, kb, b);
            if (ka != kb) {
                EXPECT_EQ(ka < kb, mine < 0) << code(lang) << ": keys disagree: " << a << " | " << b;
            }
            status = U_ZERO_ERROR;
            const int theirs = ucol_strcollUTF8(icu, a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                                                static_cast<std::int32_t>(b.size()), &status);
            if (theirs == UCOL_EQUAL) continue;
            ++compared;
            if ((theirs < 0) != (mine < 0)) {
                ++disagreements;
                ADD_FAILURE() << code(lang) << ": \"" << a << "\" vs \"" << b << "\": ICU " << theirs << ", here " << mine;
            }
            if (disagreements > 5) break;
        }
        EXPECT_GT(compared, 15000u);
        ucol_close(icu);
    }
}

}  // namespace
