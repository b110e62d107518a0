#pragma once

// Where the window keeps the scan files of past scans: under
// $XDG_STATE_HOME/ombrel-disk/history (else ~/.local/state/...), one folder
// per scanned path, one compressed scan file per scan, named by its time (to
// the millisecond, in UTC) so names sort as the scans do.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

// The folder of `scanned_path`'s kept scans (not created); empty when there
// is no home to keep them in.
std::string history_folder(std::string_view scanned_path);

// Creates the folder and the ones above it, readable by the user alone.
std::expected<void, std::string> make_history_folder(const std::string& folder);

struct KeptScan {
    std::string path;            // the scan file
    std::uint64_t scanned_at;    // Unix seconds, from its name
};

// The kept scans in the folder, oldest first; none when it does not exist.
std::vector<KeptScan> kept_scans(const std::string& folder);

// The name a scan made at `unix_ms` (milliseconds) is kept under.
std::string kept_scan_name(std::uint64_t unix_ms);

// Removes the oldest kept scans beyond `keep`.
void prune_kept_scans(const std::string& folder, std::size_t keep);
