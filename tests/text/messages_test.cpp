#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "text/messages.h"

namespace {

std::size_t holes(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t p = s.find("{}"); p != std::string_view::npos; p = s.find("{}", p + 2)) ++n;
    return n;
}

struct LanguageGuard {
    Language saved = current_language();
    ~LanguageGuard() { set_current_language(saved); }
};

TEST(Messages, TableIsComplete) {
    const auto rows = message_table();
    ASSERT_EQ(rows.size(), 77u);
    // Where a word is the same as in English and a native speaker would write it so.
    const std::set<std::pair<std::string_view, Language>> same_as_english = {
        {"Exact", Language::Fr},
        {"Name", Language::De},
        {"Extension", Language::Fr},
    };
    std::set<std::string_view> keys;
    for (const auto& [key, row] : rows) {
        EXPECT_TRUE(keys.insert(key).second) << "duplicate key " << key;
        for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l) {
            EXPECT_FALSE(row[l].empty()) << key << " in " << language_code(static_cast<Language>(l));
            EXPECT_EQ(holes(row[l]), holes(row[2])) << key << " in " << language_code(static_cast<Language>(l));
            const auto lang = static_cast<Language>(l);
            if (lang != Language::En && row[l] == row[2]) {
                EXPECT_TRUE(same_as_english.contains({row[2], lang}))
                    << row[2] << " left in English in " << language_code(lang);
            }
        }
    }
}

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
    EXPECT_EQ(trf("{}：{}，{} 個檔案，掃描 {} 秒（{}），記憶體 {}", {"/", "1.0 GB", "5", "0.25", "directory walk", "4.0 KB"}),
              "/: 1.0 GB, 5 files, scanned in 0.25 s (directory walk), memory 4.0 KB");
}

TEST(Messages, PlaceholdersAreFilledLeftToRight) {
    LanguageGuard guard;
    set_current_language(Language::En);
    EXPECT_EQ(trf("{}: {}", {"a"}), "a: ");
    EXPECT_EQ(trf("{}: {}", {"a", "b", "c"}), "a: b");
    EXPECT_EQ(trf("{{}}", {"x"}), "{x}");
    EXPECT_EQ(trf("none", {"x"}), "none");
}

TEST(Messages, BilingualTexts) {
    LanguageGuard guard;
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l) {
        set_current_language(static_cast<Language>(l));
        EXPECT_EQ(pick_bilingual("中", "en"), l < 2 ? "中" : "en");
    }
}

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
// Chinese in every language.
TEST(Messages, EveryLookedUpTextIsInTheTable) {
    std::set<std::string_view> keys;
    for (const auto& entry : message_table()) keys.insert(entry.key);
    const std::regex lookup(R"re(\btrf?\(\s*"((?:[^"\\]|\\.)*)")re");
    std::size_t found = 0;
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
            const std::string raw = (*m)[1].str();
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size()) {
                    ++i;
                    key += raw[i] == 'n' ? '\n' : raw[i];
                } else {
                    key += raw[i];
                }
            }
            EXPECT_TRUE(keys.contains(key)) << file.path() << ": " << raw;
        }
    }
    EXPECT_GT(found, 0u);
}

}  // namespace
