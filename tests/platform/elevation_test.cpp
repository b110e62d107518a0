#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "../scanner/temp_tree.h"
#include "platform/desktop_theme.h"
#include "platform/elevation.h"

namespace {

// A stand-in for pkexec: a script with the given body.
std::string launcher(const TempDir& dir, const std::string& body) {
    const std::string path = dir / "pkexec";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
}

TEST(Elevation, ArgumentsCarryTheDisplayAndThePathAsIs) {
    setenv("DISPLAY", ":7", 1);
    setenv("XAUTHORITY", "/home/u/.Xauthority", 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_RUNTIME_DIR");
    const auto argv = elevation_argv("pkexec", "/opt/o'd/ombrel-disk", "/mnt/it's \"here\"");
    EXPECT_EQ(argv, (std::vector<std::string>{"pkexec", "env", "DISPLAY=:7", "XAUTHORITY=/home/u/.Xauthority",
                                              "OMBREL_ELEVATED_READY_FD=1", "/opt/o'd/ombrel-disk",
                                              "/mnt/it's \"here\""}));
}

TEST(Elevation, RefusedPromptsLeaveTheCallerRunning) {
    TempDir dir;
    // pkexec's codes for a dismissed and a denied prompt, and a launcher that
    // starts the program which then fails before its window is up.
    for (const char* body : {"exit 126", "exit 127", "exit 0", "sleep 0.1; exit 1"})
        EXPECT_EQ(launch_elevated("/bin/true", "/", launcher(dir, body)), ElevationResult::Refused) << body;
    EXPECT_EQ(launch_elevated("/bin/true", "/", dir / "no-such-launcher"), ElevationResult::Refused);
}

TEST(Elevation, StartedOnceTheNewCopySignals) {
    TempDir dir;
    // The launcher runs the command it was given, as pkexec does; the "program"
    // records its arguments and signals through the inherited descriptor.
    const std::string program = dir / "program";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir.path << "/args'\n"
                           << "[ \"$OMBREL_ELEVATED_READY_FD\" = 1 ] && printf R\n";
    chmod(program.c_str(), 0755);
    EXPECT_EQ(launch_elevated(program, "/data/my disk", launcher(dir, "shift 0; exec \"$@\"")),
              ElevationResult::Started);
    EXPECT_EQ(read_file(dir / "args"), "/data/my disk\n");
}

TEST(Elevation, SignalWritesOnceAndDetachesTheDescriptor) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved = dup(fds[1]);
    setenv("OMBREL_ELEVATED_READY_FD", std::to_string(fds[1]).c_str(), 1);
    signal_elevated_start();
    EXPECT_EQ(std::getenv("OMBREL_ELEVATED_READY_FD"), nullptr);
    close(saved);
    char buf[4] = {};
    EXPECT_EQ(read(fds[0], buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 'R');
    // The descriptor now points at /dev/null: the pipe has no writer left.
    EXPECT_EQ(read(fds[0], buf, sizeof buf), 0);
    close(fds[0]);
    close(fds[1]);
    signal_elevated_start();  // without the variable: nothing happens
}

TEST(DesktopTheme, PortalValues) {
    EXPECT_EQ(desktop_scheme_from_value(0), DesktopScheme::NoPreference);
    EXPECT_EQ(desktop_scheme_from_value(1), DesktopScheme::Dark);
    EXPECT_EQ(desktop_scheme_from_value(2), DesktopScheme::Light);
    EXPECT_EQ(desktop_scheme_from_value(7), DesktopScheme::NoPreference);
}

}  // namespace
