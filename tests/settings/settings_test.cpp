#include <gtest/gtest.h>

#include <pwd.h>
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
        unsetenv("PKEXEC_UID");
        unsetenv(SETTINGS_DIR_ENV);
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

TEST_F(Settings, NamedFolderComesFirstAndIsHandedOnAbsolute) {
    setenv(SETTINGS_DIR_ENV, "/home/u/.config/Ombrel Disk", 1);
    EXPECT_EQ(settings_path(), fs::path("/home/u/.config/Ombrel Disk/settings.ini"));
    EXPECT_EQ(settings_dir_assignment(), "OMBREL_SETTINGS_DIR=/home/u/.config/Ombrel Disk");
    unsetenv(SETTINGS_DIR_ENV);
    EXPECT_EQ(settings_dir_assignment(), "OMBREL_SETTINGS_DIR=" + (root / "Ombrel Disk").string());
    // A relative folder is resolved here: the new copy may start elsewhere.
    setenv("APPDATA", "rel/cfg", 1);
    EXPECT_EQ(settings_dir_assignment(), "OMBREL_SETTINGS_DIR=" + (fs::current_path() / "rel/cfg/Ombrel Disk").string());
    // Reads and writes then go to the named folder.
    setenv(SETTINGS_DIR_ENV, (root / "named").c_str(), 1);
    set_setting(std::pair{std::string("lang"), std::string("ko")}, {"lang"});
    EXPECT_EQ(slurp(root / "named" / "settings.ini"), "lang=ko\n");
    EXPECT_EQ(get_setting("lang"), "ko");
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

struct Owner {
    uid_t uid = 0;
    gid_t gid = 0;
    bool operator==(const Owner&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Owner& o) { return out << o.uid << ":" << o.gid; }

// Never through a link: the test is about what the entry itself belongs to.
Owner owner_of(const fs::path& p) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return {~uid_t{0}, ~gid_t{0}};
    return {st.st_uid, st.st_gid};
}

// A copy elevated through pkexec, as root, writing in the folder of the user
// "nobody", who started it.
class ElevatedSettings : public Settings {
protected:
    void SetUp() override {
        Settings::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "needs root";
        const passwd* pw = getpwuid(65534);
        if (!pw) GTEST_SKIP() << "no user 65534";
        user = {pw->pw_uid, pw->pw_gid};
        // The user's own configuration folder.
        ASSERT_EQ(chown(root.c_str(), user.uid, user.gid), 0);
        setenv("PKEXEC_UID", "65534", 1);
    }
    Owner user;
    const Owner ROOT{geteuid(), getegid()};
    const std::pair<std::string, std::string> LANG_JA{"lang", "ja"};
};

TEST_F(ElevatedSettings, WhatItCreatesBelongsToTheInvokingUser) {
    const fs::path cfg = root / "cfg", folder = cfg / "Ombrel Disk";
    setenv("APPDATA", cfg.c_str(), 1);
    set_setting(LANG_JA, {"lang"});
    EXPECT_EQ(slurp(folder / "settings.ini"), "lang=ja\n");
    for (const fs::path& p : {cfg, folder, folder / "settings.ini", folder / "settings.lock"})
        EXPECT_EQ(owner_of(p), user) << p;
    // The next change writes a new file through a new temporary one.
    set_setting(std::pair{std::string("theme"), std::string("dark")}, {"theme"});
    EXPECT_EQ(slurp(folder / "settings.ini"), "lang=ja\ntheme=dark\n");
    EXPECT_EQ(owner_of(folder / "settings.ini"), user);
}

TEST_F(ElevatedSettings, NothingIsGivenAwayWithoutAValidUserOrOutsideTheirFolders) {
    uid_t unknown = 3999999;
    while (getpwuid(unknown)) ++unknown;
    struct Case {
        std::optional<std::string> pkexec_uid;
        bool folder_is_users;
    };
    const std::vector<Case> cases = {
        {std::nullopt, true}, {"", true}, {"nobody", true}, {"65534x", true}, {" 65534", true},
        {"-1", true}, {"+65534", true}, {"0x10", true}, {std::to_string(unknown), true},
        {"4294967295", true}, {"18446744073709617150", true},
        // A valid user, but root's own folder: root's settings stay root's.
        {"65534", false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [pkexec_uid, folder_is_users] = cases[i];
        const fs::path base = root / std::to_string(i), folder = base / "cfg" / "Ombrel Disk";
        fs::create_directory(base);
        if (folder_is_users) {
            ASSERT_EQ(chown(base.c_str(), user.uid, user.gid), 0);
        }
        if (pkexec_uid) setenv("PKEXEC_UID", pkexec_uid->c_str(), 1);
        else unsetenv("PKEXEC_UID");
        setenv("APPDATA", (base / "cfg").c_str(), 1);
        set_setting(LANG_JA, {"lang"});
        const std::string label = pkexec_uid.value_or("(unset)");
        EXPECT_EQ(slurp(folder / "settings.ini"), "lang=ja\n") << label;
        for (const fs::path& p : {base / "cfg", folder, folder / "settings.ini", folder / "settings.lock"})
            EXPECT_EQ(owner_of(p), ROOT) << label << " " << p;
    }
}

TEST_F(ElevatedSettings, ExistingFilesKeepTheirOwnerAndLinksAreNotFollowed) {
    const fs::path folder = root / "Ombrel Disk";
    fs::create_directory(folder);
    ASSERT_EQ(chown(folder.c_str(), user.uid, user.gid), 0);
    put(folder / "settings.lock", "");
    put(folder / "settings.ini", "theme=dark\n");
    // A leftover temporary file that is a link to a file of root's: replacing
    // it must neither write to nor give away that file.
    put(root / "victim", "root's\n");
    fs::create_symlink(root / "victim", folder / ("settings-" + std::to_string(getpid()) + ".tmp"));
    set_setting(LANG_JA, {"lang"});
    EXPECT_EQ(slurp(folder / "settings.ini"), "theme=dark\nlang=ja\n");
    EXPECT_EQ(owner_of(folder / "settings.lock"), ROOT);
    EXPECT_EQ(owner_of(folder / "settings.ini"), user);
    EXPECT_EQ(slurp(root / "victim"), "root's\n");
    EXPECT_EQ(owner_of(root / "victim"), ROOT);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / ("settings-" + std::to_string(getpid()) + ".tmp"))));

    // A lock that is a link is not opened, so the file it names is never
    // created as root.
    fs::remove(folder / "settings.lock");
    fs::create_symlink(root / "elsewhere", folder / "settings.lock");
    set_setting(std::pair{std::string("lang"), std::string("ko")}, {"lang"});
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "elsewhere")));
}

}  // namespace
