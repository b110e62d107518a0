/*
 * Checks the message table and the lookups built on it. Keys are the Traditional Chinese wording,
 * and each row holds one text per Language. tr, trf and trn translate through the current
 * language: trf fills "{}" holes left to right, while trn and format_message run ICU MessageFormat
 * patterns with numbered arguments and plural forms. ICU parsing and plural rules confirm that
 * every counted text gives exactly the forms its language needs. Language codes and detection from
 * Windows identifiers, locales and environment variables are tested too. The last tests scan the
 * project's own sources for lookups and CJK literals that must be keys in the table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include <unicode/locid.h>
#include <unicode/messagepattern.h>
#include <unicode/msgfmt.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include "text/format.h"
#include "text/messages.h"
#include "text/utf8.h"

namespace {

// Counts non-overlapping "{}" pairs: the next search starts two bytes on, so "{}{}" gives 2.
// "{{}}" gives 1, because only its middle two characters form a pair.
std::size_t holes(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t p = s.find("{}"); p != std::string_view::npos; p = s.find("{}", p + 2)) ++n;
    return n;
}

// Saves the language on construction and restores it in the destructor, so a test that returns
// early on a failed ASSERT still leaves the language as it found it.
struct LanguageGuard {
    Language saved = current_language();
    ~LanguageGuard() { set_current_language(saved); }
};

// Every key must be unique, and every language's text must be non-empty with as many "{}" holes as
// row[2]. A text equal to row[2] in another language must be on the same_as_english list.
TEST(Messages, TableIsComplete) {
    const auto rows = message_table();
    ASSERT_FALSE(rows.empty());
    // Where a word is the same as in English and a native speaker would write it so.
    const std::set<std::pair<std::string_view, Language>> same_as_english = {
        {"Exact", Language::Fr},
        {"Name", Language::De},
        {"Extension", Language::Fr},
        // The loanword these languages use for the map.
        {"▼ Treemap", Language::De}, {"▼ Treemap", Language::Fr}, {"▼ Treemap", Language::Es}, {"▼ Treemap", Language::Pt},
        {"▶ Treemap", Language::De}, {"▶ Treemap", Language::Fr}, {"▶ Treemap", Language::Es}, {"▶ Treemap", Language::Pt},
    };
    // insert().second is false when the key was already present, which flags a duplicate row.
    std::set<std::string_view> keys;
    for (const auto& [key, row] : rows) {
        EXPECT_TRUE(keys.insert(key).second) << "duplicate key " << key;
        for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l) {
            EXPECT_FALSE(row[l].empty()) << key << " in " << language_code(static_cast<Language>(l));
            // trf fills holes by position, so a translation with fewer holes would drop an
            // argument and one with more would show an empty gap.
            EXPECT_EQ(holes(row[l]), holes(row[2])) << key << " in " << language_code(static_cast<Language>(l));
            const auto lang = static_cast<Language>(l);
            if (lang != Language::En && row[l] == row[2]) {
                EXPECT_TRUE(same_as_english.contains({row[2], lang}))
                    << row[2] << " left in English in " << language_code(lang);
            }
        }
    }
}

// A key missing from the table comes back unchanged. A key can map to different words even in its
// own language.
TEST(Messages, LookupFollowsTheLanguage) {
    LanguageGuard guard;
    set_current_language(Language::ZhTW);
    EXPECT_EQ(tr("掃描"), "掃描");
    EXPECT_EQ(tr("不在表中"), "不在表中");
    // The platform's own wording, also in the key's language.
    EXPECT_EQ(tr("移到資源回收筒"), "移到垃圾桶");
    set_current_language(Language::De);
    EXPECT_EQ(tr("掃描"), "Scannen");
    EXPECT_EQ(tr("在檔案總管中顯示"), "Im Dateimanager zeigen");
    EXPECT_EQ(tr("路徑,類型,大小(bytes),檔案數"), "Pfad,Typ,Größe (Bytes),Dateien");
    EXPECT_EQ(tr("檔案"), "Dateien");
    EXPECT_EQ(tr("資料夾"), "Ordner");
    // Placeholders in order, whatever the wording.
    EXPECT_EQ(trf("已用 {} / 共 {}（可用 {}）\n{}", {"1 GB", "4 GB", "3 GB", "tip"}), "1 GB von 4 GB belegt (3 GB frei)\ntip");
    set_current_language(Language::En);
    // Argument 2 is plural: 5 picks "files" and 1 picks "file".
    EXPECT_EQ(trn("{0}：{1}，{2} 個檔案，掃描 {3} 秒（{4}），記憶體 {5}", {"/", "1.0 GB", 5, "0.25", "directory walk", "4.0 KB"}),
              "/: 1.0 GB, 5 files, scanned in 0.25 s (directory walk), memory 4.0 KB");
    EXPECT_EQ(trn("{0}：{1}，{2} 個檔案，掃描 {3} 秒（{4}），記憶體 {5}", {"/", "1 B", 1, "0.25", "MFT", "4.0 KB"}),
              "/: 1 B, 1 file, scanned in 0.25 s (MFT), memory 4.0 KB");
    set_current_language(Language::Ru);
    // Russian rules choose the form for 21, not the one for 5.
    EXPECT_EQ(trn("已匯出 {0} 筆到 {1}", {21, "/tmp/a.csv"}), "Экспортирована 21 строка в /tmp/a.csv");
    // Not in the table: the key as a pattern.
    EXPECT_EQ(trn("{0} 個不在表中", {12345}), "12\u00A0345 個不在表中");
}

TEST(Messages, PlaceholdersAreFilledLeftToRight) {
    LanguageGuard guard;
    set_current_language(Language::En);
    // Missing arguments leave their holes empty, and extra arguments are ignored.
    EXPECT_EQ(trf("{}: {}", {"a"}), "a: ");
    EXPECT_EQ(trf("{}: {}", {"a", "b", "c"}), "a: b");
    // Only the inner "{}" is a hole; the outer braces are copied as they are.
    EXPECT_EQ(trf("{{}}", {"x"}), "{x}");
    EXPECT_EQ(trf("none", {"x"}), "none");
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

icu::UnicodeString unicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
}

// A counted text is an ICU pattern with numbered arguments, so "{0" marks it; plain "{}" holes
// never match.
bool counted(std::string_view text) { return text.find("{0") != std::string_view::npos; }

// What a counted text asks of its arguments: which it uses, and for each
// plural one the forms it gives.
struct PatternUse {
    // Every argument number the pattern refers to, wherever it is nested.
    std::set<int> arguments;
    // For each plural argument, the selector strings written for it, such as "one" and "other".
    std::map<int, std::set<std::string>> plural_forms;
};

// Returns nullopt when ICU cannot parse the pattern. The open stack lets a selector be credited to
// the innermost plural around it, even when other arguments are nested inside its messages. "{0,
// plural, one{# file} other{# files}}" gives arguments {0} and plural_forms {0: {one, other}}.
std::optional<PatternUse> pattern_use(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::MessagePattern parsed(unicode(pattern), nullptr, status);
    if (U_FAILURE(status)) return std::nullopt;
    PatternUse use;
    std::vector<int> open;  // the argument of each plural being read
    for (int i = 0; i < parsed.countParts(); ++i) {
        const icu::MessagePattern::Part& part = parsed.getPart(i);
        switch (part.getType()) {
            case UMSGPAT_PART_TYPE_ARG_START:
                // A plural's start is followed by the part holding its argument number. Any other
                // argument kind pushes -1, so the selectors of a select are not taken for plural
                // forms.
                open.push_back(part.getArgType() == UMSGPAT_ARG_TYPE_PLURAL ? parsed.getPart(i + 1).getValue() : -1);
                break;
            // Each limit closes the argument most recently opened.
            case UMSGPAT_PART_TYPE_ARG_LIMIT: open.pop_back(); break;
            case UMSGPAT_PART_TYPE_ARG_NUMBER: use.arguments.insert(part.getValue()); break;
            case UMSGPAT_PART_TYPE_ARG_SELECTOR:
                if (!open.empty() && open.back() >= 0) use.plural_forms[open.back()].insert(utf8(parsed.getSubstring(part)));
                break;
            default: break;
        }
    }
    return use;
}

// The forms a language's rules pick for whole numbers.
std::set<std::string> whole_number_forms(Language lang) {
    // Whole numbers 0 to 1199 cover the small-number rules. The large round values catch forms
    // that rules pick only for them, such as the millions the Romance languages write with "de".
    UErrorCode status = U_ZERO_ERROR;
    // forLocale returns a new object; the unique_ptr owns and frees it.
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(language_locale(lang)), status));
    EXPECT_TRUE(U_SUCCESS(status));
    std::set<std::string> forms;
    for (double n = 0; n < 1200; ++n) forms.insert(utf8(rules->select(n)));
    for (double n : {1e6, 2e6, 1e9, 1e12}) forms.insert(utf8(rules->select(n)));
    return forms;
}

// A counted text gives every form its language's rules can pick for a whole
// number, "other" and no more; where English counts an argument with plural
// forms, every language that has more than one form does too; all languages
// use the same arguments; ICU reads every pattern.
TEST(Messages, CountedTextsHaveEveryPluralForm) {
    // Counts the counted rows, for the check at the end.
    std::size_t rows = 0;
    for (const auto& [key, row] : message_table()) {
        // A key with "{}" holes is filled by trf, so a translation written as an ICU pattern would
        // never be run.
        if (!counted(key)) {
            for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l)
                EXPECT_FALSE(counted(row[l])) << key << ": a counted pattern where \"{}\" fills in";
            continue;
        }
        ++rows;
        const auto key_use = pattern_use(key);
        ASSERT_TRUE(key_use) << key;
        const auto english = pattern_use(row[static_cast<std::size_t>(Language::En)]);
        ASSERT_TRUE(english) << key;
        for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l) {
            const auto lang = static_cast<Language>(l);
            const std::string where = std::string(key) + " in " + std::string(language_code(lang));
            // Counted texts go through ICU, where "{}" is not a hole.
            EXPECT_EQ(row[l].find("{}"), std::string_view::npos) << where;
            const auto use = pattern_use(row[l]);
            ASSERT_TRUE(use) << where << ": ICU cannot read " << row[l];
            UErrorCode status = U_ZERO_ERROR;
            // Building a MessageFormat for the language's locale checks that ICU accepts the
            // pattern there, beyond parsing it.
            icu::MessageFormat format(unicode(row[l]), icu::Locale(language_locale(lang)), status);
            EXPECT_TRUE(U_SUCCESS(status)) << where;
            // Every language must use the same argument numbers as the key, or some value would be
            // lost or missing.
            EXPECT_EQ(use->arguments, key_use->arguments) << where;
            std::set<std::string> forms = whole_number_forms(lang);
            const std::size_t whole_forms = forms.size();
            // The given forms must equal this set exactly: none missing, and none the language
            // cannot pick.
            forms.insert("other");  // which MessageFormat asks of every plural
            for (const auto& [argument, given] : use->plural_forms) EXPECT_EQ(given, forms) << where << ", {" << argument;
            // A language whose rules pick one form for every whole number may write the count
            // without a plural.
            if (whole_forms < 2) continue;
            for (const auto& [argument, given] : english->plural_forms)
                EXPECT_TRUE(use->plural_forms.contains(argument)) << where << ": {" << argument << "} has no plural forms";
        }
    }
    // More than ten counted rows must have been checked, so an empty or reshaped table cannot pass
    // unnoticed.
    EXPECT_GT(rows, 10u);
}

// Counts as each language writes them: the plural form its rules pick
// (Russian one, few, many; French and Portuguese count 0 as one; "de" before
// a million in the Romance languages), its digit grouping.
TEST(Messages, CountsInEveryLanguage) {
    // Each count tests a rule: 0 and 1 for French and Portuguese "one", 21 and 22 against 11 and 5
    // for Russian, 1234 for grouping, and a million for "de".
    const std::vector<std::uint64_t> counts = {0, 1, 2, 5, 11, 21, 22, 1234, 1000000};
    const struct {
        Language lang;
        std::vector<std::string> texts;
    } cases[] = {
        {Language::En, {"5 MB, 0 files", "5 MB, 1 file", "5 MB, 2 files", "5 MB, 5 files", "5 MB, 11 files",
                        "5 MB, 21 files", "5 MB, 22 files", "5 MB, 1,234 files", "5 MB, 1,000,000 files"}},
        {Language::De, {"5 MB, 0 Dateien", "5 MB, 1 Datei", "5 MB, 2 Dateien", "5 MB, 5 Dateien", "5 MB, 11 Dateien",
                        "5 MB, 21 Dateien", "5 MB, 22 Dateien", "5 MB, 1.234 Dateien", "5 MB, 1.000.000 Dateien"}},
        {Language::Fr, {"5 MB, 0 fichier", "5 MB, 1 fichier", "5 MB, 2 fichiers", "5 MB, 5 fichiers",
                        "5 MB, 11 fichiers", "5 MB, 21 fichiers", "5 MB, 22 fichiers", "5 MB, 1\u202F234 fichiers",
                        "5 MB, 1\u202F000\u202F000 de fichiers"}},
        {Language::Es, {"5 MB, 0 archivos", "5 MB, 1 archivo", "5 MB, 2 archivos", "5 MB, 5 archivos",
                        "5 MB, 11 archivos", "5 MB, 21 archivos", "5 MB, 22 archivos", "5 MB, 1.234 archivos",
                        "5 MB, 1.000.000 de archivos"}},
        {Language::Pt, {"5 MB, 0 arquivo", "5 MB, 1 arquivo", "5 MB, 2 arquivos", "5 MB, 5 arquivos",
                        "5 MB, 11 arquivos", "5 MB, 21 arquivos", "5 MB, 22 arquivos", "5 MB, 1.234 arquivos",
                        "5 MB, 1.000.000 de arquivos"}},
        {Language::Ru, {"5 MB, 0 файлов", "5 MB, 1 файл", "5 MB, 2 файла", "5 MB, 5 файлов", "5 MB, 11 файлов",
                        "5 MB, 21 файл", "5 MB, 22 файла", "5 MB, 1\u00A0234 файла", "5 MB, 1\u00A0000\u00A0000 файлов"}},
        {Language::Ja, {"5 MB、0 ファイル", "5 MB、1 ファイル", "5 MB、2 ファイル", "5 MB、5 ファイル", "5 MB、11 ファイル",
                        "5 MB、21 ファイル", "5 MB、22 ファイル", "5 MB、1,234 ファイル", "5 MB、1,000,000 ファイル"}},
        {Language::Ko, {"5 MB, 파일 0개", "5 MB, 파일 1개", "5 MB, 파일 2개", "5 MB, 파일 5개", "5 MB, 파일 11개",
                        "5 MB, 파일 21개", "5 MB, 파일 22개", "5 MB, 파일 1,234개", "5 MB, 파일 1,000,000개"}},
        {Language::ZhTW, {"5 MB，0 個檔案", "5 MB，1 個檔案", "5 MB，2 個檔案", "5 MB，5 個檔案", "5 MB，11 個檔案",
                          "5 MB，21 個檔案", "5 MB，22 個檔案", "5 MB，1,234 個檔案", "5 MB，1,000,000 個檔案"}},
        {Language::ZhCN, {"5 MB，0 个文件", "5 MB，1 个文件", "5 MB，2 个文件", "5 MB，5 个文件", "5 MB，11 个文件",
                          "5 MB，21 个文件", "5 MB，22 个文件", "5 MB，1,234 个文件", "5 MB，1,000,000 个文件"}},
    };
    // The row is looked up by its key and then read per language through text.
    const auto row = std::find_if(message_table().begin(), message_table().end(),
                                  [](const MessageEntry& e) { return e.key == "{0}，{1} 個檔案"; });
    ASSERT_NE(row, message_table().end());
    std::set<Language> covered;
    for (const auto& c : cases) {
        covered.insert(c.lang);
        for (std::size_t i = 0; i < counts.size(); ++i) {
            // The language is passed explicitly, so the current language is neither read nor
            // changed.
            EXPECT_EQ(format_message(row->text[static_cast<std::size_t>(c.lang)], c.lang, {"5 MB", counts[i]}), c.texts[i])
                << language_code(c.lang);
        }
    }
    // Every language needs a case of its own.
    EXPECT_EQ(covered.size(), LANGUAGE_COUNT);
}

// A count alone and a count in a text are grouped alike, as ICU groups them
// for the language; no count reads "1 files" or "1 groups" in English.
TEST(Messages, CountsAloneAndInTextsAgree) {
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l) {
        const auto lang = static_cast<Language>(l);
        // n = n * 7 + 3 runs 1, 10, 73, 514 and on while staying below 2^62, giving numbers of
        // every digit length up to 19.
        for (std::uint64_t n = 1; n < (1ull << 62); n = n * 7 + 3)
            EXPECT_EQ(format_message("{0}", lang, {n}), format_count(n, lang)) << language_code(lang) << " " << n;
        // A negative count is the minus sign followed by the same grouping.
        EXPECT_EQ(format_message("{0}", lang, {-1234567}), "-" + format_count(1234567, lang)) << language_code(lang);
    }
    for (const auto& [key, row] : message_table()) {
        if (!counted(key)) continue;
        const auto use = pattern_use(key);
        ASSERT_TRUE(use);
        // Every argument, text arguments included, is given 1, so each plural is asked for its
        // singular.
        const std::vector<MessageArg> ones(use->arguments.size(), MessageArg(1));
        const std::string english = format_message(row[static_cast<std::size_t>(Language::En)], Language::En, ones);
        // Matches a 1 followed by a lowercase word ending in s, such as "1 files".
        const std::regex wrong(R"(\b1 [a-z]+s\b)");
        EXPECT_FALSE(std::regex_search(english, wrong)) << english;
    }
}

// Each code maps back to its own language. Matching is exact: a differently cased code, one with a
// region added, or an empty code is rejected.
TEST(Messages, LanguageCodes) {
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l) {
        const auto lang = static_cast<Language>(l);
        EXPECT_EQ(language_from_code(language_code(lang)), lang);
    }
    EXPECT_EQ(language_name(Language::Ko), "한국어");
    EXPECT_FALSE(language_from_code("ZH-TW"));
    EXPECT_FALSE(language_from_code("en-US"));
    EXPECT_FALSE(language_from_code(""));
}

// Several identifiers map to each Chinese variant; identifiers outside the supported set fall back
// to English.
TEST(Messages, DetectFromWindowsIdentifiers) {
    const struct {
        std::uint16_t id;
        Language lang;
    } cases[] = {
        {0x0404, Language::ZhTW}, {0x0C04, Language::ZhTW}, {0x1404, Language::ZhTW}, {0x7C04, Language::ZhTW},
        {0x0004, Language::ZhCN}, {0x0804, Language::ZhCN}, {0x1004, Language::ZhCN}, {0x0816, Language::Pt},
        {0x0809, Language::En},   {0x0413, Language::En},   {0x0407, Language::De},   {0x0C0A, Language::Es},
        {0x040C, Language::Fr},   {0x0411, Language::Ja},   {0x0412, Language::Ko},   {0x0419, Language::Ru},
        {0x7804, Language::En},  // Chinese, but none of the listed ones
    };
    for (const auto& c : cases) EXPECT_EQ(detect_language(c.id), c.lang) << std::hex << c.id;
}

// The encoding after "." and the modifier after "@" are ignored. A bare "zh", "C", "POSIX" and an
// empty locale give English.
TEST(Messages, DetectFromLocales) {
    const struct {
        const char* locale;
        Language lang;
    } cases[] = {
        {"zh_HK.UTF-8", Language::ZhTW}, {"zh_TW", Language::ZhTW},      {"zh_MO.UTF-8@x", Language::ZhTW},
        {"zh_CN.GB18030", Language::ZhCN}, {"zh_SG", Language::ZhCN},    {"zh", Language::En},
        {"pt_BR", Language::Pt},          {"pt_PT.UTF-8", Language::Pt}, {"de_AT.UTF-8@euro", Language::De},
        {"ja_JP.eucJP", Language::Ja},    {"ru_RU", Language::Ru},       {"nl_NL.UTF-8", Language::En},
        {"C", Language::En},              {"POSIX", Language::En},       {"", Language::En},
    };
    for (const auto& c : cases) EXPECT_EQ(detect_language(langid_from_locale(c.locale)), c.lang) << c.locale;

    // An empty LC_ALL is skipped, and LC_MESSAGES is read before LANG. Once none is set the result
    // is English. The variables are process-wide, so all three are unset again.
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
    setenv("LANG", "ko_KR.UTF-8", 1);
    EXPECT_EQ(detect_language_from_environment(), Language::Fr);
    unsetenv("LC_MESSAGES");
    EXPECT_EQ(detect_language_from_environment(), Language::Ko);
    unsetenv("LANG");
    unsetenv("LC_ALL");
    EXPECT_EQ(detect_language_from_environment(), Language::En);
}

// Every text the code looks up must be in the table, or it would show in
// Chinese in every language; a counted text is looked up by trn, which fills
// its numbered arguments, and no other by it.
TEST(Messages, EveryLookedUpTextIsInTheTable) {
    std::set<std::string_view> keys;
    for (const auto& entry : message_table()) keys.insert(entry.key);
    // Captures the function name and the body of the first string literal passed to it. Adjacent
    // literal pieces are not joined here.
    const std::regex lookup(R"re(\b(trf?|trn)\(\s*"((?:[^"\\]|\\.)*)")re");
    std::size_t found = 0;
    // OMBREL_SOURCE_DIR is supplied by the build and points at the sources to scan.
    for (const auto& file : std::filesystem::recursive_directory_iterator(OMBREL_SOURCE_DIR)) {
        if (file.path().extension() != ".cpp" && file.path().extension() != ".h") continue;
        std::ifstream in(file.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator m(source.begin(), source.end(), lookup), end; m != end; ++m) {
            ++found;
            // The key as the compiler reads the literal.
            std::string key;
            const std::string raw = (*m)[2].str();
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size()) {
                    ++i;
                    key += raw[i] == 'n' ? '\n' : raw[i];
                } else {
                    key += raw[i];
                }
            }
            EXPECT_TRUE(keys.contains(key)) << file.path() << ": " << raw;
            // A counted key must be looked up with trn, and trn must look up nothing else.
            EXPECT_EQ((*m)[1].str() == "trn", counted(key)) << file.path() << ": " << (*m)[1].str() << "(\"" << raw << "\")";
        }
    }
    // No match at all would mean the scan found no sources, so the test fails instead of passing
    // empty.
    EXPECT_GT(found, 0u);
}

// One string literal found in a source file.
struct Literal {
    std::string text;    // as the compiler reads it: escapes decoded, adjacent pieces joined
    std::string callee;  // the function it is the first argument of, if any
};

void append_code_point(std::string& out, char32_t c) { append_utf8(out, c); }

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The string literals of a C++ source: comments, character literals and digit
// separators skipped; raw strings read as they are.
std::vector<Literal> string_literals(const std::string& src) {
    // The scanner walks the source once, one token at a time, keeping just enough state to join
    // adjacent literals and to know which call a literal opens.
    std::vector<Literal> out;
    std::size_t i = 0;
    const std::size_t n = src.size();
    bool joining = false;  // the previous token was a literal: a literal now extends it
    std::string last_identifier;
    std::string callee_before;  // identifier followed by "(" just before this point
    while (i < n) {
        const char c = src[i];
        // A line comment runs to the newline, so quotes inside it are never read as literals.
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            while (i < n && src[i] != '\n') ++i;
            continue;
        }
        // A block comment left unclosed runs to the end of the source.
        if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            const std::size_t end = src.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        // A quote right after an identifier character is a digit separator, as in 1'000, unless
        // the identifier is a character prefix. L'"' is therefore read as a character literal, and
        // its inner quote opens no string.
        if (c == '\'') {
            const bool prefix = last_identifier == "u8" || last_identifier == "u" || last_identifier == "U" ||
                                last_identifier == "L";
            if (i > 0 && is_identifier_char(src[i - 1]) && !prefix) {  // 1'000
                ++i;
                continue;
            }
            // A backslash skips the character after it, so '\'' ends at its last quote.
            for (++i; i < n && src[i] != '\''; ++i)
                if (src[i] == '\\') ++i;
            ++i;
            joining = false;
            last_identifier.clear();
            callee_before.clear();
            continue;
        }
        if (c == '"') {
            std::string text;
            // A raw string has an R right before its quote, and the identifier before it ends in
            // R, as with R, u8R or LR.
            const bool raw = !last_identifier.empty() && last_identifier.back() == 'R' &&
                             i > 0 && src[i - 1] == 'R';
            if (raw) {
                const std::size_t open = src.find('(', i);
                // The delimiter between the quote and "(" forms the closing sequence. R"z(r)"s)z"
                // has delimiter z and closes at )z", so its text is r)"s.
                const std::string close = ")" + src.substr(i + 1, open - i - 1) + "\"";
                const std::size_t end = src.find(close, open);
                text = src.substr(open + 1, end - open - 1);
                i = end + close.size();
            } else {
                for (++i; i < n && src[i] != '"'; ++i) {
                    if (src[i] != '\\') {
                        text += src[i];
                        continue;
                    }
                    const char e = src[++i];
                    switch (e) {
                        case 'n': text += '\n'; break;
                        case 't': text += '\t'; break;
                        case 'r': text += '\r'; break;
                        // Up to three octal digits are read. The loop stops one past the last
                        // digit, and --i makes up for the ++i of the enclosing loop.
                        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
                            unsigned v = 0;
                            for (int k = 0; k < 3 && i < n && src[i] >= '0' && src[i] <= '7'; ++k, ++i) v = v * 8 + (src[i] - '0');
                            --i;
                            text += static_cast<char>(v);
                            break;
                        }
                        // Every following hex digit is consumed, and the value is cut to one char:
                        // \x41 gives 'A'.
                        case 'x': {
                            unsigned v = 0;
                            while (i + 1 < n && std::isxdigit(static_cast<unsigned char>(src[i + 1])))
                                v = v * 16 + static_cast<unsigned>(std::stoi(std::string(1, src[++i]), nullptr, 16));
                            text += static_cast<char>(v);
                            break;
                        }
                        case 'u':
                        case 'U': {
                            const std::size_t digits = e == 'u' ? 4 : 8;
                            append_code_point(text, static_cast<char32_t>(std::stoul(src.substr(i + 1, digits), nullptr, 16)));
                            i += digits;
                            break;
                        }
                        default: text += e;  // \\ \" \' \?
                    }
                }
                ++i;
            }
            // A literal that directly follows another extends it and keeps the first piece's
            // callee, so tr("a" "c") is one literal "ac" with callee tr.
            if (joining) out.back().text += text;
            else out.push_back({std::move(text), callee_before});
            joining = true;
            last_identifier.clear();
            callee_before.clear();
            continue;
        }
        if (is_identifier_char(c)) {
            const std::size_t start = i;
            while (i < n && is_identifier_char(src[i])) ++i;
            last_identifier = src.substr(start, i - start);
            // A prefix such as u8 or R belongs to the literal that follows.
            if (i < n && (src[i] == '"' || src[i] == '\'')) continue;
            joining = false;
            callee_before.clear();
            continue;
        }
        // Any other character ends a join. "(" makes the identifier before it the callee of a
        // literal that comes next; anything else clears it, so only a first argument gets a
        // callee.
        callee_before = c == '(' ? last_identifier : std::string();
        last_identifier.clear();
        joining = false;
        ++i;
    }
    return out;
}

// Chinese, Japanese or Korean: what only a message-table key would hold.
bool has_cjk(std::string_view text) {
    // Decodes one code point at a time and returns true at the first one inside any of the listed
    // ranges.
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char c = decode_utf8(text, pos);
        pos += c.len;
        const char32_t u = c.code;
        if ((u >= 0x3000 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) ||
            (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF) ||
            (u >= 0x20000 && u <= 0x2FFFF))
            return true;
    }
    return false;
}

// The first source checks escapes, the joining of "…" "c", ignored comments, a quote inside a
// character literal, a digit separator and a callee read only after "(". The second checks a u8
// prefix and two raw strings joined into one literal.
TEST(Messages, LiteralsAreReadAsTheCompilerReadsThem) {
    const auto texts = [](const std::string& src) {
        std::vector<std::string> out;
        for (const Literal& l : string_literals(src)) out.push_back(l.text + "|" + l.callee);
        return out;
    };
    EXPECT_EQ(texts("tr(\"a\\n\\\"b\" \"c\") // \"d\"\n/* \"e\" */ x = '\"'; y = 1'000; f(L'\"', \"g\\x41\\u00e9\");"),
              (std::vector<std::string>{"a\n\"bc|tr", "gA\u00e9|"}));
    EXPECT_EQ(texts("{\"大小\", 84, true}, u8\"x\" R\"(q\"u)\" R\"z(r)\"s)z\""), (std::vector<std::string>{"大小|", "xq\"ur)\"s|"}));
}

// Texts reach tr() through tables and variables too (the folder tree's
// columns, menu items, header labels), where no lookup shows next to them. A
// key is the Traditional Chinese wording, so every literal of the code with a
// CJK character in it is one, and must be in the table; otherwise it shows in
// Chinese in every language.
TEST(Messages, EveryChineseTextInTheCodeIsInTheTable) {
    // std::less<> allows lookups with any string-like type.
    std::set<std::string, std::less<>> keys;
    for (const auto& entry : message_table()) keys.insert(std::string(entry.key));
    // Only the first literal piece after tr, trf or trn is captured.
    const std::regex lookup(R"re(\btr[fn]?\(\s*"((?:[^"\\]|\\.)*)")re");
    std::set<std::string> literals, looked_up;
    const std::filesystem::path table = std::filesystem::path(OMBREL_SOURCE_DIR) / "text" / "messages.cpp";
    for (const auto& file : std::filesystem::recursive_directory_iterator(OMBREL_SOURCE_DIR)) {
        if (file.path().extension() != ".cpp" && file.path().extension() != ".h") continue;
        // The table file holds the keys themselves and every language, so its literals are not
        // scanned.
        if (file.path() == table) continue;  // the table itself, with the other languages
        std::ifstream in(file.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (const Literal& l : string_literals(source)) {
            // Only literals with a CJK character must be keys; other literals may be anything.
            if (!has_cjk(l.text)) continue;
            literals.insert(l.text);
            EXPECT_TRUE(keys.contains(l.text)) << file.path() << ": \"" << l.text << "\" is not in the message table";
        }
        // Lookups with escapes are skipped, because their captured text is not decoded and would
        // not equal the literal the scanner decoded.
        for (std::sregex_iterator m(source.begin(), source.end(), lookup), end; m != end; ++m)
            if (const std::string raw = (*m)[1].str(); has_cjk(raw) && raw.find('\\') == std::string::npos)
                looked_up.insert(raw);
    }
    // Whatever a lookup names directly is among the literals found.
    ASSERT_FALSE(looked_up.empty());
    // Whatever the regex finds directly must also be found by the literal scanner, so a scanner
    // that missed literals would fail here instead of hiding keys missing from the table.
    for (const std::string& key : looked_up) EXPECT_TRUE(literals.contains(key)) << key;
}

}  // namespace
