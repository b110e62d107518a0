#pragma once

// Turns a scan source into a finished tree, on the caller's thread (a job's).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/job.h"
#include "model/child_index.h"
#include "model/file_tree.h"
#include "model/file_types.h"
#include "model/scan_data.h"
#include "scanner/scan_options.h"
#include "scanner/scan_source.h"
#include "scanner/walker.h"
#include "text/codepoint_set.h"

// A scan's progress, as every job's: `done` counts the entries listed (walk)
// or the records decoded (MFT), `bytes` the file bytes listed (walk) or the
// total once built (MFT), `total` the records to read (MFT; 0 during a walk).

struct ScanOutcome {
    FileTree tree;      // aggregated
    ChildIndex index;   // built and sorted largest first by the options' index_order
    double elapsed = 0; // start of the thread to the end of the walk or MFT read
    bool used_mft = false;
    bool mft_denied = false;
    // The block device whose reading was denied: what the privileged opener
    // is asked to open. Empty unless mft_denied.
    std::string mft_device;
    // Why a volume that holds NTFS could not be read through its MFT when
    // its folders were walked instead (not for a refusal of rights, which
    // `mft_denied` tells); empty otherwise.
    std::string mft_error;
    // Whether the tree's paths name files on this system: not for an
    // unmounted volume or a disk image read through its MFT.
    bool paths_on_disk = true;
    ScanFileOrigin from_file;  // for a tree read from a scan file
    // Folders whose contents are missing (count_unreadable_folders), which
    // the summary states.
    std::uint64_t unreadable_folders = 0;
    // Seconds spent after the listing: hard links, totals, index, sorting.
    double finish_seconds = 0;
    // The names' non-ASCII characters, gathered here rather than on the UI
    // thread, whose glyph atlas needs them (a 10-million-name pool takes
    // about a tenth of a second).
    CodepointSet name_chars;
    // Per-type totals of the whole tree, for the first frame's legend and type
    // table: on a large tree they take longer than a frame.
    std::optional<std::vector<ExtStat>> root_extensions;
    // How it was read: a folder of it read again is read the same way.
    ScanOptions options;
    // Stopped before the end and kept (JobProgress::keep_partial): what was
    // read, folders not read flagged NODE_UNREADABLE | NODE_NOT_READ.
    bool stopped = false;
};

// A scan in auto or walk mode always yields a tree. Only a scan that insists on
// the MFT reader fails, with the reader's message.
using ScanResult = std::expected<ScanOutcome, std::string>;

// The body of a scan job: reads the source with its engine and finishes the
// tree (totals, index, the names' characters, the root's types). A result, or
// none once cancelled; cancelled with `keep_partial` set, a walk or an MFT
// read ends with what it had read, `stopped` (a scan file's reading ends
// with none). With `options.feed`, the scan shows what it has read while it
// runs (see scan_feed.h).
std::optional<ScanResult> run_scan(const ScanSource& source, const ScanOptions& options, JobProgress& progress);

// One folder of a walked scan read again (a refresh), as the walk of the
// whole scan would read it now: a tree of its own whose root stands for the
// folder, finished as a scan's is, ready to take the place of the folder's
// subtree (model/tree_graft.h).
struct FolderRescan {
    ReadAgain state = ReadAgain::Read;
    std::string error;                        // not read: the system's reason
    FileTree tree;                            // read: aggregated
    ChildIndex index;                         // read: sorted largest first
    std::vector<ExtStat> types;               // read: the folder's totals by type
    CodepointSet name_chars;                  // read: its names' non-ASCII characters
    std::vector<std::uint32_t> own_modified;  // see ReadBelow
    double elapsed = 0;                       // seconds, the walk and finishing it
};

// The body of a refresh task: reads `relative` (names joined by "/") below
// the scanned folder `root_path` with the scan's options. None once cancelled.
std::optional<FolderRescan> rescan_folder(const std::string& root_path, const std::string& relative,
                                          const ScanOptions& options, JobProgress& progress);

// A file the scan saw with one name may have gained another inside the
// folder read again since: the tree then never knew it as a hard link, and
// would count its space twice. Returns the names in `tree` outside `folder`
// of the files `fresh` (that folder read again) found with several names and
// the tree does not list, as their paths lead now: only names of the same
// size are looked at, without following a link.
std::vector<LinkedName> names_linked_since(const FileTree& tree, NodeId folder, const FileTree& fresh);
