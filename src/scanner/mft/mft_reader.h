#pragma once

// Reading the MFT's records in large chunks on one thread while the scan thread
// decodes them into per-record columns, then building the tree from them.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "model/file_tree.h"
#include "model/pod_array.h"
#include "scanner/mft/ntfs_volume.h"

#include "jobs/progress.h"
#include "scanner/exclude_rules.h"

// One slot per in-use record (slot = the record's rank in the bitmap). Every
// column starts at zero, so a volume's worth of slots costs no initialising
// pass: the mapping's fresh pages are zero already.
struct MftEntries {
    PodArray<std::uint32_t> parent;  // record number of the primary name's folder
    PodArray<std::uint64_t> size;
    PodArray<std::uint64_t> allocated;
    PodArray<std::uint32_t> modified;
    PodArray<std::uint8_t> is_folder;
    PodArray<std::uint32_t> name_offset;
    PodArray<std::uint32_t> name_len;
    // The primary name's NTFS namespace plus one (1 POSIX, 2 Win32, 3 DOS,
    // 4 Win32 and DOS); 0 while the slot has no name.
    PodArray<std::uint8_t> name_kind;
    std::string names;

    struct ExtraName {
        std::uint32_t slot;
        std::uint32_t parent;
        std::uint32_t name_offset;
        std::uint32_t name_len;
    };
    std::vector<ExtraName> extra_names;
    // The read was stopped before its end and what it had read kept: later
    // records, and the names in them, are missing.
    bool cut_short = false;

    explicit MftEntries(std::size_t slots) { grow(slots); }
    // At least `slots` slots; new ones are zero (fresh pages of the mappings).
    void grow(std::size_t slots) {
        parent.grow_uninitialized(slots);
        size.grow_uninitialized(slots);
        allocated.grow_uninitialized(slots);
        modified.grow_uninitialized(slots);
        is_folder.grow_uninitialized(slots);
        name_offset.grow_uninitialized(slots);
        name_len.grow_uninitialized(slots);
        name_kind.grow_uninitialized(slots);
    }
    std::size_t slots() const { return parent.size(); }
    bool has_name(std::size_t slot) const { return name_kind[slot] != 0; }
    std::string_view name(std::uint32_t offset, std::uint32_t len) const {
        return std::string_view(names).substr(offset, len);
    }
};

// Decodes one record (fixups are applied in place) into its owner's slot.
void decode_record(std::span<std::uint8_t> record, std::uint64_t record_number, const RecordBitmap& bitmap,
                   MftEntries& entries);

// How the two threads spent the scan, for the benchmarks.
struct MftTimings {
    double decode_idle_seconds = 0;  // the decoder waiting for a chunk
    double reader_blocked_seconds = 0;  // the reader waiting for room in the channel
    double total_seconds = 0;
};

// Reads the plan on a reader thread, three chunks ahead at most, and decodes
// on the calling thread. Fails with the reader's error, or "cancelled" (with
// the progress's `keep_partial`, what was read is returned, cut short).
// `after_chunk`, if given, sees the entries after each chunk is decoded.
MftResult<MftEntries> read_and_decode(int fd, const MftLayout& layout, JobProgress& progress,
                                      MftTimings* timings = nullptr,
                                      const std::function<void(const MftEntries&)>& after_chunk = {});

// Breadth first from the root folder (record 5); further hard-link names last.
// An entry the rules leave out is kept flagged NODE_EXCLUDED with no size, and
// an excluded folder's subtree is dropped. Fails when the files' sizes (or
// allocations) add up past 2^63 - 1 bytes, which no total can hold.
MftResult<FileTree> assemble_tree(const MftEntries& entries, const RecordBitmap& bitmap, const std::string& root_name,
                                  JobProgress& progress, const ExcludeRules* exclude = nullptr);
