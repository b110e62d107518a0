#pragma once

// Moving an item to the desktop's trash (the freedesktop.org trash, so the
// file manager's "Restore" puts it back), and checking afterwards that it left.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

// Moves the file or folder at `path` to the trash of its file system, or to
// the user's own trash when that is on the same device. Nothing is ever
// deleted for good: where no trash can be used, this fails and says so. The
// error is the system's text. Blocks while a large folder is moved; run it on
// a job.
std::expected<void, std::string> move_to_recycle_bin(const std::string& path);

// Which file a name led to when it was looked at.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The item the user is asked about, as it stood when asked: the scanned
// folder, the names that lead from it down to the item, and what every folder
// on the way and the item itself were then. Moving it checks them all again,
// so a folder on the path swapped for a link (or for another folder) since
// never sends another file to the trash in its place.
struct TrashItem {
    std::string root;                  // the scanned folder; a link there is followed, as the scan did
    std::vector<std::string> names;    // below the root, the item's own name last
    std::vector<FileIdentity> folders; // the root's, then each of `names` but the last
    FileIdentity item;
    std::uint32_t type = 0;            // the item's S_IFMT bits
};

enum class TrashRefusal : std::uint8_t {
    FolderChanged,  // a folder on the path is a link now, or not the folder it was
    ItemChanged,    // another file, a link or another type of item at the item's name
    System,         // the system's or GIO's text is the message
};

struct TrashError {
    TrashRefusal refusal = TrashRefusal::System;
    std::string message;  // for System
};

// Looks the item up from `root` down through `names` (not empty), each folder
// opened beneath the one before without following a link. Refused when a
// folder on the way is not a folder, or the item is a link or not of the
// kind the scan saw (`is_folder`).
std::expected<TrashItem, TrashError> identify_trash_item(std::string root, std::vector<std::string> names,
                                                        bool is_folder);

// Moves the identified item to the trash as move_to_recycle_bin(path) does,
// after looking it up again as identify_trash_item did: every folder from the
// root down and the item must be the very ones identified, else nothing
// moves. GIO's trash takes a path, so a swap in the instant between this last
// look and GIO's own rename is not caught.
std::expected<void, TrashError> move_to_recycle_bin(const TrashItem& item);

// Whether anything (even a dangling link) is still at `path`.
bool path_exists(const std::string& path);
