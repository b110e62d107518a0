#include <gtest/gtest.h>

#include <sys/stat.h>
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

TEST_F(Settings, LeadingByteOrderMarkIsNotPartOfTheFirstKey) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<std::pair<std::string, SettingPairs>> cases = {
        {bom + "lang=ja\ntheme=dark\n", {{"lang", "ja"}, {"theme", "dark"}}},
        {bom + "lang=ja\r\n", {{"lang", "ja"}}},
        {bom + " lang = ko", {{"lang", "ko"}}},
        {bom + "=x\n", {{"", "x"}}},
        // Only the file's first bytes are a mark; elsewhere they are text.
        {"a=1\n" + bom + "lang=ja\n", {{"a", "1"}, {bom + "lang", "ja"}}},
    };
    for (const auto& [text, expected] : cases) {
        put(file, text);
        EXPECT_EQ(read_settings(), expected) << text;
    }
    put(file, bom + "lang=ja\n");
    EXPECT_EQ(get_setting("lang"), "ja");
    // A change keeps the first key and writes the file without the mark.
    set_setting(std::pair{std::string("theme"), std::string("dark")}, {"theme"});
    EXPECT_EQ(slurp(file), "lang=ja\ntheme=dark\n");
    // The older file is read the same way.
    fs::remove(file);
    put(root / "tree" / "settings.ini", bom + "lang=fr\n");
    EXPECT_EQ(get_setting("lang"), "fr");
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

// Lists of lines survive the file: written, read back through the trimming
// reader, and decoded to the very same lines.
TEST_F(Settings, LinesRoundTripThroughOneValue) {
    using Lines = std::vector<std::string>;
    const Lines cases[] = {
        {"*.o", "node_modules/", "/build/**/tmp"},
        {" lead", "trail ", " "},
        {"back\\slash\\n", "tab\there", "cr\rlf", "\\", "a\\sb"},
        {"", "between", ""},
        {"ünïcode 名前", "x"},
        {},
    };
    for (const Lines& lines : cases) {
        const std::string value = encode_setting_lines(lines);
        EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos) << value;
        set_setting(std::pair{std::string("exclude"), value}, {"exclude"});
        const auto stored = get_setting("exclude");
        ASSERT_TRUE(stored) << value;
        EXPECT_EQ(decode_setting_lines(*stored), lines) << value;
    }
    EXPECT_EQ(encode_setting_lines({"a", "b\\c"}), "a\\nb\\\\c");
    EXPECT_EQ(encode_setting_lines({" x "}), "\\sx\\s");
    // A hand-edited value: an escape it does not know, and a backslash at the
    // end, stay as written.
    EXPECT_EQ(decode_setting_lines("C:\\x\\nend\\"), (Lines{"C:\\x", "end\\"}));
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

// A file only root may read, of key=value lines, outside the settings folder.
fs::path root_only_secret(const fs::path& dir) {
    const fs::path secret = dir / "secret.conf";
    put(secret, "token=hunter2\nlang=ru\n");
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    return secret;
}

// settings.ini (or the older location's file) planted as a link to a file of
// someone else's: none of its lines may be taken for settings, and the next
// change must not copy them into the new file. Checked by content as root,
// who could read the file through the link.
TEST_F(Settings, LinksAreNeitherReadNorCopied) {
    const fs::path secret = root_only_secret(root);
    const fs::path old_file = root / "tree" / "settings.ini";
    for (const fs::path& planted : {file, old_file}) {
        fs::remove_all(root / "Ombrel Disk");
        fs::remove_all(root / "tree");
        fs::create_directories(planted.parent_path());
        fs::create_symlink(secret, planted);
        EXPECT_TRUE(read_settings().empty()) << planted;
        EXPECT_EQ(get_setting("token"), std::nullopt) << planted;
        set_setting(std::pair{std::string("theme"), std::string("dark")}, {"theme"});
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << planted;
        EXPECT_EQ(slurp(file), "theme=dark\n") << planted;
        EXPECT_EQ(slurp(secret), "token=hunter2\nlang=ru\n") << planted;
    }
    // A link to a folder, and a link to a FIFO, are no file either.
    fs::remove(file);
    fs::create_symlink(root, file);
    EXPECT_TRUE(read_settings().empty());
}

// A FIFO at settings.ini would wait for a writer forever if it were opened
// for reading: the window would never start. A child runs it under an alarm.
TEST_F(Settings, FifoIsNoFileAndDoesNotHang) {
    fs::create_directories(file.parent_path());
    ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);
        if (get_setting("lang")) _exit(4);
        set_setting(std::pair{std::string("lang"), std::string("de")}, {"lang"});
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The change replaced the FIFO with a file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(get_setting("lang"), "de");
}

// What the writing side meets: a leftover temporary name that is a link to
// another file, and a lock that is a link. Neither target is written or
// created.
TEST_F(Settings, WritingNeverGoesThroughALink) {
    const fs::path folder = root / "Ombrel Disk";
    fs::create_directory(folder);
    put(folder / "settings.ini", "theme=dark\n");
    put(root / "victim", "someone else's\n");
    const fs::path temp = folder / ("settings-" + std::to_string(getpid()) + ".tmp");
    fs::create_symlink(root / "victim", temp);
    set_setting(std::pair{std::string("lang"), std::string("ja")}, {"lang"});
    EXPECT_EQ(slurp(folder / "settings.ini"), "theme=dark\nlang=ja\n");
    EXPECT_EQ(slurp(root / "victim"), "someone else's\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));

    // A lock that is a link is not opened, so the file it names is never
    // created.
    fs::remove(folder / "settings.lock");
    fs::create_symlink(root / "elsewhere", folder / "settings.lock");
    set_setting(std::pair{std::string("lang"), std::string("ko")}, {"lang"});
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "elsewhere")));
}

}  // namespace
