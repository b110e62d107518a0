#pragma once

// A record of every file's size and time in one scanned folder, saved as
// compact JSON (insights/snapshot_json.h) and compared with a later scan.

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/job.h"
#include "model/file_tree.h"
#include "insights/snapshot_data.h"

enum class Change : std::uint8_t { Added, Removed, Modified };

// The word a change is written as in the exports and the window.
std::string_view change_name(Change change);

struct DiffRow {
    __int128 delta = 0;  // after - before
    std::string path;    // the key: name bytes, possibly with NULs from a foreign file; use its length
    Change change = Change::Modified;
    std::uint64_t before = 0;
    std::uint64_t after = 0;
};

inline constexpr std::uint64_t MAX_SNAPSHOT_BYTES = 512ull << 20;

std::expected<Snapshot, std::string> build_snapshot(const FileTree& tree);
// The root a snapshot of the folder at `scanned_path` records: its canonical
// path, with what is not UTF-8 as U+FFFD.
std::expected<std::string, std::string> snapshot_root(const std::string& scanned_path);
// Whether two snapshot roots name one folder: equal but for ASCII letter case.
bool same_snapshot_root(std::string_view a, std::string_view b);
// Why a snapshot of `root` is no match for the folder compared, as a
// comparison refuses it.
std::string other_folder_reason(std::string_view root);
// What a save does when the name of its file is taken already (by a file, a
// folder or a link): never replaces nor follows what is there.
enum class NameTaken : std::uint8_t {
    Refuse,    // fails, naming the file: the path was typed, and is where the user will look
    NextFree,  // the next free name in the same folder, "name (2).json": the name was made up
};
// Creates a new file and returns its path; a write that fails removes it.
std::expected<std::string, std::string> save_snapshot(const FileTree& tree, const std::string& path,
                                                      NameTaken taken = NameTaken::Refuse);
std::expected<std::vector<DiffRow>, std::string> compare_with_snapshot(const FileTree& tree,
                                                                      const std::string& path);
// Whether the snapshot file at `path` reads whole, as a comparison reads it;
// else why not, naming the file.
std::expected<void, std::string> check_snapshot_file(const std::string& path);
// The same, ending with "Cancelled" once the job's `cancel` is set: it is
// checked between the steps and whenever a wait for the file is interrupted by
// a signal. `bytes` counts the snapshot's bytes read. `unknown_paths`, when
// given, receives how many paths either side could not know (nothing below
// them was compared).
std::expected<std::vector<DiffRow>, std::string> compare_with_snapshot(const FileTree& tree,
                                                                      const std::string& path,
                                                                      JobProgress& progress,
                                                                      std::size_t* unknown_paths = nullptr);
