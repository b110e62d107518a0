#pragma once

// Restarting the program with root rights, so the NTFS reader may open the
// block device. pkexec asks the user and stays the parent of the new copy, so
// "the elevated copy runs" is signalled by the copy itself through a pipe.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ElevationResult { Started, Refused };

// The argument vector handed to the launcher: the display variables pkexec
// would drop, the caller's own NAME=value assignments (pkexec gives the new
// copy root's environment, so whatever must stay the user's travels here),
// then the program and the path as two plain arguments.
std::vector<std::string> elevation_argv(const std::string& launcher, const std::string& program,
                                        const std::string& path, const std::vector<std::string>& assignments = {});

// Starts `launcher` (pkexec) and waits until the new copy reports that it runs
// (Started) or the launcher ends without that (Refused: a dismissed or denied
// prompt, a missing launcher or program).
ElevationResult launch_elevated(const std::string& program, const std::string& path,
                                const std::string& launcher = "pkexec",
                                const std::vector<std::string>& assignments = {});

// Ends this process once the elevated copy runs; returns with nothing changed
// otherwise. `assignments` as for elevation_argv.
void relaunch_elevated(const std::string& current_path, const std::vector<std::string>& assignments = {});

struct FileOwner {
    uid_t uid;
    gid_t gid;
};

// The user who started this copy through pkexec, with their primary group:
// what this copy creates among that user's files must stay theirs. None unless
// this copy runs as root and PKEXEC_UID names an existing user in decimal.
std::optional<FileOwner> elevated_invoker();
// PKEXEC_UID's value as a user id: decimal digits only, within uid_t, and not
// the (uid_t)-1 that means "no change" to chown.
std::optional<uid_t> parse_uid(std::string_view text);

// Called by every copy once its window is up: a copy started by
// launch_elevated tells its launcher that it runs. Does nothing otherwise.
void signal_elevated_start();
