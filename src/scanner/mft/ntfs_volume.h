#pragma once

// Reading an NTFS volume's layout: the boot sector's geometry, $MFT record 0,
// the MFT's data runs and in-use bitmap, and the plan of large reads that
// covers every in-use record. Everything here trusts nothing it reads: a
// damaged or hostile image gives an error or fewer records, never a read
// outside a buffer or an allocation its own size cannot justify.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/fd.h"

struct MftError {
    std::string message;
    int os_error = 0;  // errno of a failed system call, 0 for a format error
};

template <class T>
using MftResult = std::expected<T, MftError>;

struct Geometry {
    std::uint64_t bytes_per_cluster = 0;
    std::uint32_t record_size = 0;  // a power of two, 256 to 65,536
    std::uint64_t mft_offset = 0;   // byte offset of $MFT's first cluster
};

struct Extent {
    std::uint64_t first_cluster = 0;
    std::uint64_t length = 0;  // clusters
};

// One bit per MFT record, with the count of set bits before each 64-bit word,
// so the dense index of an in-use record is one popcount and one lookup.
struct RecordBitmap {
    std::vector<std::uint64_t> words;
    std::vector<std::uint32_t> ranks;
    std::uint64_t record_count = 0;
    std::uint32_t set_bits = 0;

    // Bits at or past `record_count` are cleared.
    static RecordBitmap build(std::span<const std::uint8_t> bytes, std::uint64_t record_count);
    static RecordBitmap all_set(std::uint64_t record_count);
    // Clears the records [from, to); `recount` must follow before `rank`.
    void clear(std::uint64_t from, std::uint64_t to);
    void recount();
    bool test(std::uint64_t r) const { return r < record_count && (words[r >> 6] >> (r & 63) & 1); }
    // Set bits before record r.
    std::uint32_t rank(std::uint64_t r) const {
        const std::uint64_t w = r >> 6;
        const std::uint64_t below = (r & 63) ? words[w] & ((std::uint64_t{1} << (r & 63)) - 1) : 0;
        return ranks[w] + static_cast<std::uint32_t>(__builtin_popcountll(below));
    }
};

// A stretch of the volume that holds part of a record.
struct ReadPiece {
    std::uint64_t offset = 0;  // byte offset on the volume
    std::uint64_t bytes = 0;
    bool operator==(const ReadPiece&) const = default;
};

struct ReadChunk {
    std::uint64_t first_record = 0;
    std::uint64_t offset = 0;  // byte offset on the volume
    std::uint64_t count = 0;   // records
    // A record split across extents (clusters smaller than a record) is read
    // piece by piece and joined; empty for a run of whole records at `offset`.
    std::vector<ReadPiece> pieces;
};

struct MftLayout {
    Geometry geometry;
    std::vector<Extent> extents;
    std::uint64_t record_count = 0;
    RecordBitmap bitmap;
    std::vector<ReadChunk> plan;
};

// Held for the length of one MFT scan.
MftResult<OwnedFd> open_volume(const std::string& path);
// Fills `out` completely from `offset`, or fails ("unexpected end of file" when
// the volume ends first).
MftResult<void> read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> out);
// Checks the "FILE" signature and undoes the update sequence in place, one
// 512-byte stride at a time whatever the sector size. False: damaged.
bool apply_fixups(std::span<std::uint8_t> record);
// Reads one record and applies its fixups; nullopt when it is damaged.
MftResult<std::optional<std::vector<std::uint8_t>>> read_record(int fd, std::uint64_t offset,
                                                                std::uint32_t record_size);

// Little-endian fields out of bounds-checked spans.
inline std::uint64_t le(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{b[at + i]} << (8 * i);
    return v;
}

struct AttributeView {
    std::uint32_t type;
    std::span<const std::uint8_t> bytes;  // the whole attribute
};

// Calls `visit` for the attributes of a record in order, stopping at the end
// marker, a length below 16 or one that would run past the bytes in use. No
// allocation: the decoder runs this for every record of the volume.
template <class Visit>
void for_each_attribute(std::span<const std::uint8_t> record, Visit&& visit) {
    if (record.size() < 0x1C) return;
    const std::size_t end = std::min<std::uint64_t>(record.size(), le(record, 0x18, 4));
    std::size_t at = le(record, 0x14, 2);
    while (at + 16 <= end) {
        const auto type = static_cast<std::uint32_t>(le(record, at, 4));
        const std::uint64_t len = le(record, at + 4, 4);
        if (type == 0xFFFFFFFF || len < 16 || len > end - at) break;
        visit(AttributeView{type, record.subspan(at, len)});
        at += len;
    }
}

// Mapping pairs to extents; an invalid list gives none, sparse runs add none.
std::vector<Extent> decode_runs(std::span<const std::uint8_t> bytes);

// Where the bytes of MFT record `record` lie on the volume, in order: one
// piece when the record sits inside one extent, more when it crosses extents.
// Empty when the extents end before the record does.
std::vector<ReadPiece> record_pieces(const std::vector<Extent>& extents, std::uint64_t bytes_per_cluster,
                                     std::uint32_t record_size, std::uint64_t record);
// Reads the pieces one after another into `out`, which is as long as they are.
MftResult<void> read_pieces(int fd, const std::vector<ReadPiece>& pieces, std::span<std::uint8_t> out);

struct AttributeData {
    bool resident = false;
    std::vector<std::uint8_t> value;  // resident
    std::vector<Extent> extents;      // non-resident, in virtual cluster order
    std::uint64_t data_size = 0;
};
// The unnamed attribute `type` of $MFT (record 0), following its attribute
// list into extension records. nullopt: there is none.
MftResult<std::optional<AttributeData>> find_attribute_data(int fd, const Geometry& geometry,
                                                            std::span<const std::uint8_t> record0,
                                                            std::uint32_t type,
                                                            const std::vector<Extent>* known_extents);
MftResult<std::vector<std::uint8_t>> read_nonresident(int fd, const std::vector<Extent>& extents,
                                                      std::uint64_t bytes_per_cluster, std::uint64_t data_size);

// Geometry from the first 4,096 bytes of the volume.
MftResult<Geometry> read_geometry(std::span<const std::uint8_t> boot);
// Whether the volume's boot sector carries NTFS's signature, whatever else
// it holds: a volume that does is NTFS even where it cannot be read.
bool has_ntfs_signature(int fd);
std::vector<ReadChunk> build_read_plan(const Geometry& geometry, const std::vector<Extent>& extents,
                                       std::uint64_t record_count, const RecordBitmap& bitmap);
MftResult<MftLayout> locate_mft(int fd);
