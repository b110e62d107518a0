/*
 * Tests starting a second copy of the program as root through a pkexec-style launcher, and the
 * elevated side of that start. elevation_argv builds the command: the launcher, env with display
 * variables and caller assignments, the ready-descriptor variable, the program and its path.
 * launch_elevated gives Started when the new copy writes its byte through that descriptor, and
 * Refused when the launcher exits without that byte. parse_uid and elevated_invoker recover the
 * invoking user from PKEXEC_UID, and signal_elevated_start writes the ready byte. Tests that
 * change variables the code reads restore them with SavedEnv.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "../scanner/temp_tree.h"
#include "platform/desktop_theme.h"
#include "platform/elevation.h"
#include "settings/settings.h"

namespace {

// Puts the named variables back as they were at the end of a test.
class SavedEnv {
public:
    // Records each variable's value, or nullopt for one that is unset, so the destructor can tell
    // restoring a value apart from removing the variable.
    explicit SavedEnv(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            const char* v = std::getenv(n);
            saved_[n] = v ? std::optional<std::string>(v) : std::nullopt;
        }
    }
    ~SavedEnv() {
        for (const auto& [n, v] : saved_) {
            if (v) setenv(n.c_str(), v->c_str(), 1);
            else unsetenv(n.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Lets a test case give nullptr for a variable that must be absent.
void set_or_unset(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

// A stand-in for pkexec: a script with the given body.
std::string launcher(const TempDir& dir, const std::string& body) {
    const std::string path = dir / "pkexec";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // Without the execute bits the script could not be started as a program.
    chmod(path.c_str(), 0755);
    return path;
}

TEST(Elevation, ArgumentsCarryTheDisplayAndThePathAsIs) {
    // Only DISPLAY and XAUTHORITY are left set, so they are the only display variables that should
    // be carried.
    setenv("DISPLAY", ":7", 1);
    setenv("XAUTHORITY", "/home/u/.Xauthority", 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_RUNTIME_DIR");
    // The quotes and apostrophes in both paths check that each path stays one argv entry, with no
    // quoting added.
    const auto argv = elevation_argv("pkexec", "/opt/o'd/ombrel-disk", "/mnt/it's \"here\"");
    // The ready descriptor is 1, the new copy's standard output; the test programs below print
    // their ready byte there.
    EXPECT_EQ(argv, (std::vector<std::string>{"pkexec", "env", "DISPLAY=:7", "XAUTHORITY=/home/u/.Xauthority",
                                              "OMBREL_ELEVATED_READY_FD=1", "/opt/o'd/ombrel-disk",
                                              "/mnt/it's \"here\""}));
}

TEST(Elevation, AssignmentsGoBeforeTheProgramAndNothingElseDoes) {
    SavedEnv saved{"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
    // Clearing all four first means DISPLAY is the only variable that comes from the environment.
    for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) unsetenv(name);
    setenv("DISPLAY", ":1", 1);
    // Without a "=", or with nothing before it, env would take an entry for
    // the command to run as root.
    const auto argv = elevation_argv("pkexec", "/usr/bin/ombrel-disk", "/mnt/x",
                                     {"OMBREL_SETTINGS_DIR=/home/u/.config/Ombrel Disk", "/bin/sh", "=x", "A=b=c"});
    // "/bin/sh" and "=x" are dropped. "A=b=c" is kept whole because only its first "=" splits name
    // from value. Caller assignments sit after the display variables and before the ready
    // descriptor.
    EXPECT_EQ(argv, (std::vector<std::string>{"pkexec", "env", "DISPLAY=:1",
                                              "OMBREL_SETTINGS_DIR=/home/u/.config/Ombrel Disk", "A=b=c",
                                              "OMBREL_ELEVATED_READY_FD=1", "/usr/bin/ombrel-disk", "/mnt/x"}));
}

TEST(Elevation, TheElevatedCopyFindsTheInvokingUsersSettings) {
    SavedEnv saved{"APPDATA", "XDG_CONFIG_HOME", "HOME", "OMBREL_SETTINGS_DIR"};
    struct Case {
        const char* appdata;
        const char* xdg_config_home;
        const char* home;
        const char* expected;
    };
    // The expected paths show the order of preference: APPDATA, then XDG_CONFIG_HOME, then
    // HOME/.config. The third case also shows an "=" inside a value surviving.
    const Case cases[] = {
        {nullptr, nullptr, "/home/u", "/home/u/.config/Ombrel Disk/settings.ini"},
        {nullptr, "/home/u/my cfg", "/home/u", "/home/u/my cfg/Ombrel Disk/settings.ini"},
        {"/home/u/App=Data", "/home/u/cfg", "/home/u", "/home/u/App=Data/Ombrel Disk/settings.ini"},
    };
    for (const Case& c : cases) {
        set_or_unset("APPDATA", c.appdata);
        set_or_unset("XDG_CONFIG_HOME", c.xdg_config_home);
        set_or_unset("HOME", c.home);
        // With OMBREL_SETTINGS_DIR unset, settings_dir_assignment must derive the folder from the
        // other variables.
        unsetenv("OMBREL_SETTINGS_DIR");
        const auto handed = settings_dir_assignment();
        ASSERT_TRUE(handed) << c.expected;
        const auto argv = elevation_argv("pkexec", "/usr/bin/ombrel-disk", "/", {*handed});

        // What the new copy sees: pkexec's environment for root, then the
        // assignments env applies before it runs the program.
        unsetenv("APPDATA");
        unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", "/root", 1);
        ASSERT_EQ(argv.at(1), "env");
        // Applies each NAME=value entry after env, as env would. The loop stops at the first entry
        // without "=", which is the program path.
        for (std::size_t i = 2; i < argv.size() && argv[i].find('=') != std::string::npos; ++i) {
            const std::size_t eq = argv[i].find('=');
            setenv(argv[i].substr(0, eq).c_str(), argv[i].substr(eq + 1).c_str(), 1);
        }
        // root's variables alone would lead to /root, so the handed assignment must bring
        // settings_path back to the invoking user's file.
        EXPECT_EQ(settings_path(), std::filesystem::path(c.expected));
    }
}

TEST(Elevation, RefusedPromptsLeaveTheCallerRunning) {
    TempDir dir;
    // pkexec's codes for a dismissed and a denied prompt, and a launcher that
    // starts the program which then fails before its window is up.
    for (const char* body : {"exit 126", "exit 127", "exit 0", "sleep 0.1; exit 1"})
        EXPECT_EQ(launch_elevated("/bin/true", "/", launcher(dir, body)), ElevationResult::Refused) << body;
    // A launcher path that does not exist counts as Refused too.
    EXPECT_EQ(launch_elevated("/bin/true", "/", dir / "no-such-launcher"), ElevationResult::Refused);
}

TEST(Elevation, StartedOnceTheNewCopySignals) {
    TempDir dir;
    // The launcher runs the command it was given, as pkexec does; the "program"
    // records its arguments and signals through the inherited descriptor.
    const std::string program = dir / "program";
    // The program writes its arguments one per line and prints R only when the ready variable is
    // 1.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir.path << "/args'\n"
                           << "[ \"$OMBREL_ELEVATED_READY_FD\" = 1 ] && printf R\n";
    chmod(program.c_str(), 0755);
    // "shift 0" removes nothing, so the launcher execs exactly the command it was given.
    EXPECT_EQ(launch_elevated(program, "/data/my disk", launcher(dir, "shift 0; exec \"$@\"")),
              ElevationResult::Started);
    // Only the path reaches the program, because env consumes the assignments before running it.
    EXPECT_EQ(read_file(dir / "args"), "/data/my disk\n");
}

TEST(Elevation, AssignmentsReachTheNewCopyThroughTheLauncher) {
    TempDir dir;
    const std::string program = dir / "program";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s|%s\\n' \"$HOME\" \"$OMBREL_SETTINGS_DIR\" > '" << dir.path
                           << "/env'\n[ \"$OMBREL_ELEVATED_READY_FD\" = 1 ] && printf R\n";
    chmod(program.c_str(), 0755);
    // Like pkexec, the launcher starts the command with a clean environment.
    EXPECT_EQ(launch_elevated(program, "/", launcher(dir, "exec env -i HOME=/root \"$@\""),
                              {"OMBREL_SETTINGS_DIR=/home/u/.config/Ombrel Disk"}),
              ElevationResult::Started);
    // HOME comes from the launcher's cleared environment, while OMBREL_SETTINGS_DIR still arrives
    // through env's assignments.
    EXPECT_EQ(read_file(dir / "env"), "/root|/home/u/.config/Ombrel Disk\n");
}

TEST(Elevation, UserIdsAreDecimalAndWithinRange) {
    // Only plain decimal digits are accepted, leading zeros included. Empty text, signs, spaces,
    // hex and exponents are rejected.
    const std::vector<std::pair<std::string, std::optional<uid_t>>> cases = {
        {"0", 0}, {"1000", 1000}, {"65534", 65534}, {"0065534", 65534}, {"4294967294", 4294967294u},
        {"", std::nullopt}, {"-1", std::nullopt}, {"+1000", std::nullopt}, {" 1000", std::nullopt},
        {"1000 ", std::nullopt}, {"10a", std::nullopt}, {"0x10", std::nullopt}, {"1e3", std::nullopt},
        // (uid_t)-1 tells chown to change nothing; larger values wrap.
        {"4294967295", std::nullopt}, {"4294967296", std::nullopt}, {"18446744073709617150", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_uid(text), expected) << text;
}

TEST(Elevation, InvokerIsARealUserAndOnlyForRoot) {
    SavedEnv saved{"PKEXEC_UID"};
    // Whatever the test runs as, a copy not running as root has no invoker.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A child running as root drops its effective id to 65534 so elevated_invoker sees a copy
        // that is not root. Exit code 2 marks a failed drop.
        if (geteuid() == 0 && seteuid(65534) != 0) _exit(2);
        // PKEXEC_UID names the child's own real user, so only the effective id that is not root
        // can make the result empty.
        setenv("PKEXEC_UID", std::to_string(getuid()).c_str(), 1);
        _exit(elevated_invoker() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Exit code 0 means no invoker was returned, and 1 means one was.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // From here elevated_invoker must run as root to give an invoker, and the user 65534 must
    // exist.
    if (geteuid() != 0) GTEST_SKIP() << "the rest needs root";
    const passwd* nobody = getpwuid(65534);
    if (!nobody) GTEST_SKIP() << "no user 65534";
    const gid_t nobody_gid = nobody->pw_gid;
    setenv("PKEXEC_UID", "65534", 1);
    const auto invoker = elevated_invoker();
    ASSERT_TRUE(invoker);
    EXPECT_EQ(invoker->uid, 65534u);
    // The group is taken from the user's password entry.
    EXPECT_EQ(invoker->gid, nobody_gid);

    // Counts upward from a large id until one has no password entry, giving a well-formed number
    // for a user that does not exist.
    uid_t unknown = 3999999;
    while (getpwuid(unknown)) ++unknown;
    // A user name, digits with trailing junk, and an unknown id each give no invoker.
    for (const std::string& value : {std::string("nobody"), std::string("65534x"), std::to_string(unknown)}) {
        setenv("PKEXEC_UID", value.c_str(), 1);
        EXPECT_FALSE(elevated_invoker()) << value;
    }
    unsetenv("PKEXEC_UID");
    EXPECT_FALSE(elevated_invoker());
}

TEST(Elevation, SignalWritesOnceAndDetachesTheDescriptor) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // An extra writer closed after the signal. Once it is gone, the empty read below shows that
    // fds[1] no longer refers to the pipe.
    const int saved = dup(fds[1]);
    setenv("OMBREL_ELEVATED_READY_FD", std::to_string(fds[1]).c_str(), 1);
    signal_elevated_start();
    // The variable is removed, so a later call finds nothing to signal.
    EXPECT_EQ(std::getenv("OMBREL_ELEVATED_READY_FD"), nullptr);
    close(saved);
    char buf[4] = {};
    // Exactly one byte, R, was written.
    EXPECT_EQ(read(fds[0], buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 'R');
    // The descriptor now points at /dev/null: the pipe has no writer left.
    EXPECT_EQ(read(fds[0], buf, sizeof buf), 0);
    close(fds[0]);
    // fds[1] still refers to /dev/null and remains open, so it is closed here.
    close(fds[1]);
    signal_elevated_start();  // without the variable: nothing happens
}

// An unknown value such as 7 falls back to no preference.
TEST(DesktopTheme, PortalValues) {
    EXPECT_EQ(desktop_scheme_from_value(0), DesktopScheme::NoPreference);
    EXPECT_EQ(desktop_scheme_from_value(1), DesktopScheme::Dark);
    EXPECT_EQ(desktop_scheme_from_value(2), DesktopScheme::Light);
    EXPECT_EQ(desktop_scheme_from_value(7), DesktopScheme::NoPreference);
}

}  // namespace
