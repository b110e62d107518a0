#pragma once

// Reading the MFT's records in large chunks on one thread while the scan thread
// decodes them into per-record columns, then building the tree from them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/file_tree.h"
#include "scanner/mft/ntfs_volume.h"

struct ScanProgress;

// One slot per in-use record (slot = the record's rank in the bitmap).
struct MftEntries {
    static constexpr std::uint8_t NO_NAME = 255;

    std::vector<std::uint32_t> parent;  // record number of the primary name's folder
    std::vector<std::uint64_t> size;
    std::vector<std::uint64_t> allocated;
    std::vector<std::uint32_t> modified;
    std::vector<std::uint8_t> is_folder;
    std::vector<std::uint32_t> name_offset;
    std::vector<std::uint32_t> name_len;
    std::vector<std::uint8_t> name_space;  // 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS, NO_NAME
    std::string names;

    struct ExtraName {
        std::uint32_t slot;
        std::uint32_t parent;
        std::uint32_t name_offset;
        std::uint32_t name_len;
    };
    std::vector<ExtraName> extra_names;

    explicit MftEntries(std::size_t slots)
        : parent(slots, 0xFFFFFFFFu), size(slots, 0), allocated(slots, 0), modified(slots, 0), is_folder(slots, 0),
          name_offset(slots, 0), name_len(slots, 0), name_space(slots, NO_NAME) {}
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
// on the calling thread. Fails with the reader's error, or "cancelled".
MftResult<MftEntries> read_and_decode(int fd, const MftLayout& layout, ScanProgress& progress,
                                      MftTimings* timings = nullptr);

// Breadth first from the root folder (record 5); further hard-link names last.
FileTree assemble_tree(const MftEntries& entries, const RecordBitmap& bitmap, const std::string& root_name,
                       ScanProgress& progress);
