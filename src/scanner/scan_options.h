#pragma once

// How a scan reads what it reads, decided once (from the settings in the
// window, from the arguments in ombrel-scan) and passed whole down to both
// engines, so a new option is one field here and one reader of it.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "model/measure.h"
#include "scanner/exclude_rules.h"

struct ScanFeed;

enum class ScanEngine { Auto, Walk, Mft };

// How many folders a walk reads at once at most. Solid-state disks and network
// file systems answer many requests in parallel and a cold walk needs dozens
// in flight to keep them busy; the walk uses that many only while it waits on
// the disk. A spinning disk seeks between them, so it is better read with 1.
inline constexpr unsigned DEFAULT_IO_THREADS = 32;
inline constexpr unsigned MAX_IO_THREADS = 256;

struct ScanOptions {
    ScanEngine engine = ScanEngine::Auto;
    // The walk's folders in flight at most; 0 chooses DEFAULT_IO_THREADS.
    unsigned io_threads = 0;
    // What the scan leaves out (none: nothing); shared, since a scan's
    // workers and the tasks that start scans all read the one copy.
    std::shared_ptr<const ExcludeRules> exclude{};
    // Folders holding a valid CACHEDIR.TAG are left out as excluded ones are.
    bool exclude_caches = false;
    // Enter the other file systems mounted inside the tree (never kernel or
    // pseudo ones); a folder reached twice through bind mounts is read once.
    // Otherwise a mount point is listed, flagged, and not entered.
    bool cross_mounts = false;
    // Keep every entry's owner, group and mode in the tree (FileTree::uid,
    // gid, mode), for exports that carry them; the walk reads them anyway.
    bool keep_owners = false;
    // What the finished tree's children index is sorted by, largest first:
    // the window asks for the measure it shows, whose treemap and default
    // order then read the index as it is.
    Measure index_order = Measure::Apparent;
    // Where the scan shows what it has read while it runs (scan_feed.h);
    // none: only the finished tree.
    std::shared_ptr<ScanFeed> feed{};
    // Called on the worker that read it as each folder has been read: what
    // lets a test stop a walk at a known point (it sets the progress's
    // `cancel`). Must be safe to call from several threads at once.
    std::function<void()> on_folder_read{};
};

// The `--io-threads` argument and the `io_threads` setting: a whole number
// from 0 (automatic: DEFAULT_IO_THREADS) to MAX_IO_THREADS, else none.
std::optional<unsigned> parse_io_threads(std::string_view text);
