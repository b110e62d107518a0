#pragma once

// Turns a request to scan a path into a finished tree on a background thread.
// The UI thread never waits: it polls the job's channel and reads the counters.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/job.h"
#include "model/child_index.h"
#include "model/file_tree.h"
#include "model/file_types.h"
#include "text/codepoint_set.h"

// A scan's progress, as every job's: `done` counts the entries listed (walk)
// or the records decoded (MFT), `bytes` the file bytes listed (walk) or the
// total once built (MFT), `total` the records to read (MFT; 0 during a walk).
using ScanProgress = JobProgress;

struct ScanOutcome {
    FileTree tree;      // aggregated
    ChildIndex index;   // built and sorted largest first
    double elapsed = 0; // start of the thread to the end of the walk or MFT read
    bool used_mft = false;
    bool mft_denied = false;
    // Whether the tree's paths name files on this system: not for an
    // unmounted volume or a disk image read through its MFT.
    bool paths_on_disk = true;
    // Seconds spent after the listing: hard links, totals, index, sorting.
    double finish_seconds = 0;
    // The names' non-ASCII characters, gathered here rather than on the UI
    // thread, whose glyph atlas needs them (a 10-million-name pool takes
    // about a tenth of a second).
    CodepointSet name_chars;
    // Per-type totals of the whole tree, for the first frame's legend and type
    // table: on a large tree they take longer than a frame.
    std::optional<std::vector<ExtStat>> root_extensions;
};

// A scan in auto or walk mode always yields a tree. Only a scan that insists on
// the MFT reader fails, with the reader's message.
using ScanResult = std::expected<ScanOutcome, std::string>;

enum class ScanEngine { Auto, Walk, Mft };

// How many folders a walk reads at once at most. Solid-state disks and network
// file systems answer many requests in parallel and a cold walk needs dozens
// in flight to keep them busy; the walk uses that many only while it waits on
// the disk. A spinning disk seeks between them, so it is better read with 1.
inline constexpr unsigned DEFAULT_IO_THREADS = 32;
inline constexpr unsigned MAX_IO_THREADS = 256;

// The `--io-threads` argument and the `io_threads` setting: a whole number
// from 0 (automatic: DEFAULT_IO_THREADS) to MAX_IO_THREADS, else none.
std::optional<unsigned> parse_io_threads(std::string_view text);

using ScanJob = Job<ScanResult>;

// Running scans by normalized path.
using ScanJobs = std::map<std::string, ScanJob, std::less<>>;

// Trims Unicode white space; a drive letter with a colon, with or without one
// separator after it, becomes the upper-case letter followed by ":\".
std::string normalize_scan_path(std::string_view path);

// Whether the text names a whole drive in the Windows forms "c:" or "c:\".
bool is_drive_root(std::string_view path);

// Starts a scan thread for the path and records its job. Without force, a path
// that already has a result (per `has_result`) or a running job starts nothing.
// A forced request cancels a running scan of the same path; only the new one's
// outcome will arrive. Returns the normalized path.
// `io_threads` bounds a directory walk's requests in flight (see walk_tree).
std::string start_scan(ScanJobs& jobs, std::string_view path, bool force,
                       const std::function<bool(const std::string&)>& has_result,
                       ScanEngine engine = ScanEngine::Auto, unsigned io_threads = 0);

// The body of a scan job: a result, or none once cancelled.
std::optional<ScanResult> run_scan(const std::string& path, ScanProgress& progress, ScanEngine engine,
                                   unsigned io_threads = 0);

struct FinishedScan {
    std::string path;
    ScanResult result;
};

// Takes every finished scan out of the map without waiting. A job whose thread
// ended without sending (it was cancelled) is dropped silently.
std::vector<FinishedScan> poll_scan_jobs(ScanJobs& jobs);
