#pragma once

// Reading an NTFS volume with administrator rights while the window stays its
// user's: the small ombrel-volume-opener program, started through pkexec,
// opens the block device read-only and hands the open descriptor back over a
// Unix socket. Nothing of the window runs as root, so its settings, exports,
// Desktop and trash stay the user's.

#include <atomic>
#include <expected>
#include <string>
#include <vector>

#include "platform/fd.h"

struct VolumeOpenerFailure {
    // The prompt was dismissed or the rights refused (pkexec's 126 and 127):
    // the user's own answer, which needs no word.
    bool refused_prompt = false;
    // Otherwise why nothing was handed over, in plain English: the opener's
    // own reason when it gave one.
    std::string message;
};

using OpenedVolume = std::expected<OwnedFd, VolumeOpenerFailure>;

// Where the opener is: beside this executable when it lies there (run from
// the build tree), else where `cmake --install` put it.
std::string volume_opener_path();
// {"pkexec", volume_opener_path()}: what open_volume_with_rights runs.
std::vector<std::string> volume_opener_command();

// Runs `command` followed by `device`, with one end of a socket pair as its
// standard input, and waits (never through a shell) until it ends, then takes
// the descriptor it sent. The descriptor must be a read-only one of the block
// device `device` names; anything else is refused and closed. Blocks while the
// prompt is open, so it runs on a task; once `cancel` is set the launcher is
// told to end and the failure says "Cancelled".
OpenedVolume open_volume_with_rights(const std::vector<std::string>& command, const std::string& device,
                                     const std::atomic<bool>& cancel);
