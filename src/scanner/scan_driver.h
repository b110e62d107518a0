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

#include "jobs/one_shot.h"
#include "model/child_index.h"
#include "model/file_tree.h"
#include "model/file_types.h"
#include "text/codepoint_set.h"

// Shared by the scan thread (and its walk tasks) and the UI, which only reads
// the counters. No ordering between fields is needed: each is read on its own.
struct ScanProgress {
    std::atomic<std::uint64_t> done{0};   // walk: entries listed; MFT: records decoded
    std::atomic<std::uint64_t> bytes{0};  // walk: file bytes listed; MFT: total once built
    std::atomic<std::uint64_t> total{0};  // MFT: records to read; 0 during a walk
    std::atomic<bool> cancel{false};
    std::atomic<bool> used_mft{false};
    std::atomic<bool> mft_denied{false};
};

struct ScanOutcome {
    FileTree tree;      // aggregated
    ChildIndex index;   // built and sorted largest first
    double elapsed = 0; // start of the thread to the end of the walk or MFT read
    bool used_mft = false;
    bool mft_denied = false;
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

struct ScanJob {
    OneShotReceiver<ScanResult> receiver;
    std::chrono::steady_clock::time_point started;
    std::shared_ptr<ScanProgress> progress;
};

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
std::string start_scan(ScanJobs& jobs, std::string_view path, bool force,
                       const std::function<bool(const std::string&)>& has_result,
                       ScanEngine engine = ScanEngine::Auto);

// The body of a scan thread: sends one result unless cancelled.
void run_scan(const std::string& path, OneShotSender<ScanResult> sender,
              std::shared_ptr<ScanProgress> progress, ScanEngine engine);

struct FinishedScan {
    std::string path;
    ScanResult result;
};

// Takes every finished scan out of the map without waiting. A job whose thread
// ended without sending (it was cancelled) is dropped silently.
std::vector<FinishedScan> poll_scan_jobs(ScanJobs& jobs);
