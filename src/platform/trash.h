#pragma once

// Moving an item to the desktop's trash (the freedesktop.org trash, so the
// file manager's "Restore" puts it back), and checking afterwards that it left.

#include <expected>
#include <string>

// Moves the file or folder at `path` to the trash of its file system, or to
// the user's own trash when that is on the same device. Nothing is ever
// deleted for good: where no trash can be used, this fails and says so. The
// error is the system's text. Blocks while a large folder is moved; run it on
// a job.
std::expected<void, std::string> move_to_recycle_bin(const std::string& path);

// Whether anything (even a dangling link) is still at `path`.
bool path_exists(const std::string& path);
