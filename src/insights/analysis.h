#pragma once

// The analysis tools as one job: save a snapshot, compare the scan with one,
// find duplicate files. The window starts them on a job holding the scan's
// tree, and exports what a comparison or a duplicate search found as CSV.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "insights/duplicates.h"
#include "insights/snapshot.h"
#include "jobs/job.h"
#include "model/file_tree.h"

enum class AnalysisKind : std::uint8_t { SaveSnapshot, CompareSnapshot, FindDuplicates };

struct SnapshotSaved {
    std::string path;
    // Folders saved as unknown because the scan could not read them.
    std::uint64_t unknown_folders = 0;
};
struct SnapshotCompared {
    std::vector<DiffRow> rows;
    std::size_t unknown_paths = 0;  // unread in either scan: nothing below them is listed
};
struct AnalysisError {
    std::string message;
};
// Exactly one per job.
using AnalysisResult = std::variant<SnapshotSaved, SnapshotCompared, DuplicateReport, AnalysisError>;

// The tool's work, on the job's thread. `progress.bytes` counts the bytes the
// duplicate search hashed; `progress.cancel` stops a search (partial groups) or
// a comparison (an error), never a save. `taken` says what a save does when
// the snapshot's name is taken.
AnalysisResult run_analysis(AnalysisKind kind, const FileTree& tree, const std::string& snapshot_path,
                            JobProgress& progress, NameTaken taken = NameTaken::Refuse);

// The whole file: byte-order mark, header, one line per item, CR LF endings;
// paths as text/csv.h writes fields.
std::string analysis_csv(const SnapshotCompared& compared);
// `tree` is the one the search ran on: the groups' paths are its.
std::string analysis_csv(const FileTree& tree, const DuplicateReport& report);

// "ombrel-analysis-" timestamp ".csv" / "ombrel-snapshot-" timestamp ".json".
std::string analysis_file_name(std::string_view timestamp);
std::string snapshot_file_name(std::string_view timestamp);
