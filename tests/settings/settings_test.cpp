#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/settings.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Each test gets its own APPDATA folder.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/ombrel-settings-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root = templ;
        setenv("APPDATA", root.c_str(), 1);
        file = root / "Ombrel Disk" / "settings.ini";
    }
    void TearDown() override {
        unsetenv("APPDATA");
        fs::remove_all(root);
    }
    fs::path root, file;
};

TEST_F(Settings, PathFollowsTheEnvironment) {
    EXPECT_EQ(settings_path(), file);
    unsetenv("APPDATA");
    setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    EXPECT_EQ(settings_path(), fs::path("/x/cfg/Ombrel Disk/settings.ini"));
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string saved_home = home ? home : "";
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(settings_path(), fs::path("/home/u/.config/Ombrel Disk/settings.ini"));
    unsetenv("HOME");
    EXPECT_FALSE(settings_path());
    EXPECT_TRUE(read_settings().empty());
    set_setting(std::pair{std::string("lang"), std::string("ja")}, {"lang"});  // nowhere to write: nothing happens
    if (!saved_home.empty()) setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(Settings, ReadsTrimmedPairsInOrder) {
    put(file, "lang = ja \r\ntheme=dark\nnot a pair\na=b=c\n  =empty key\nlang=ko");
    const SettingPairs expected = {{"lang", "ja"}, {"theme", "dark"}, {"a", "b=c"}, {"", "empty key"}, {"lang", "ko"}};
    EXPECT_EQ(read_settings(), expected);
    EXPECT_EQ(get_setting("lang"), "ja");
    EXPECT_EQ(get_setting("theme"), "dark");
    EXPECT_EQ(get_setting("a"), "b=c");
    EXPECT_EQ(get_setting("LANG"), std::nullopt);
}

TEST_F(Settings, SetReplacesEveryCopyAndAppends) {
    put(file, "lang=ja\ntheme=dark\nlang=ko\n");
    set_setting(std::pair{std::string("lang"), std::string("de")}, {"lang"});
    EXPECT_EQ(slurp(file), "theme=dark\nlang=de\n");
    set_setting(std::nullopt, {"theme"});
    EXPECT_EQ(slurp(file), "lang=de\n");
    // No temporary file is left behind.
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(file.parent_path())) entries += e.path().extension() == ".tmp";
    EXPECT_EQ(entries, 0u);
}

TEST_F(Settings, RefusedPairsLeaveTheFileAlone) {
    put(file, "theme=dark\n");
    const std::string before = slurp(file);
    for (const auto& [k, v] : SettingPairs{{"lang", "a\nb"}, {"lang", "a\rb"}, {"la=ng", "x"}, {"la\nng", "x"}}) {
        set_setting(std::pair{k, v}, {"theme"});
        EXPECT_EQ(slurp(file), before) << k << "=" << v;
    }
}

TEST_F(Settings, OlderLocationIsReadAndCarriedOver) {
    put(root / "tree" / "settings.ini", "lang=fr\nsearch_exact=1\n");
    EXPECT_EQ(get_setting("lang"), "fr");
    set_setting(std::pair{std::string("theme"), std::string("light")}, {"theme"});
    EXPECT_EQ(slurp(file), "lang=fr\nsearch_exact=1\ntheme=light\n");
    EXPECT_EQ(slurp(root / "tree" / "settings.ini"), "lang=fr\nsearch_exact=1\n");
    // Text that is not UTF-8 counts as unreadable.
    put(file, "lang=\xff\n");
    EXPECT_EQ(get_setting("lang"), "fr");
}

TEST_F(Settings, TwoProcessesWritingAtOnceKeepBothKeys) {
    constexpr int ROUNDS = 40;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < ROUNDS; ++i)
            set_setting(std::pair{std::string("child"), std::to_string(i)}, {"child"});
        _exit(0);
    }
    for (int i = 0; i < ROUNDS; ++i) set_setting(std::pair{std::string("parent"), std::to_string(i)}, {"parent"});
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(get_setting("parent"), std::to_string(ROUNDS - 1));
    EXPECT_EQ(get_setting("child"), std::to_string(ROUNDS - 1));
    EXPECT_EQ(read_settings().size(), 2u);
}

}  // namespace
