#pragma once

// Restarting the program with root rights, so the NTFS reader may open the
// block device. pkexec asks the user and stays the parent of the new copy, so
// "the elevated copy runs" is signalled by the copy itself through a pipe.

#include <string>
#include <vector>

enum class ElevationResult { Started, Refused };

// The argument vector handed to the launcher: the display variables pkexec
// would drop, then the program and the path as two plain arguments.
std::vector<std::string> elevation_argv(const std::string& launcher, const std::string& program,
                                        const std::string& path);

// Starts `launcher` (pkexec) and waits until the new copy reports that it runs
// (Started) or the launcher ends without that (Refused: a dismissed or denied
// prompt, a missing launcher or program).
ElevationResult launch_elevated(const std::string& program, const std::string& path,
                                const std::string& launcher = "pkexec");

// Ends this process once the elevated copy runs; returns with nothing changed
// otherwise.
void relaunch_elevated(const std::string& current_path);

// Called by every copy once its window is up: a copy started by
// launch_elevated tells its launcher that it runs. Does nothing otherwise.
void signal_elevated_start();
