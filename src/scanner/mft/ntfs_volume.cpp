#include "scanner/mft/ntfs_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace {

constexpr std::uint32_t ATTR_LIST = 0x20;
constexpr std::uint32_t ATTR_DATA = 0x80;
constexpr std::uint32_t ATTR_BITMAP = 0xB0;
constexpr std::uint64_t RECORD_NUMBER_MASK = (std::uint64_t{1} << 48) - 1;
// Header bytes a non-resident attribute needs for the fields read from it.
constexpr std::size_t NONRESIDENT_HEADER = 0x40;

MftError format_error(const char* message) { return MftError{message, 0}; }

MftError os_error(int err) { return MftError{std::strerror(err), err}; }

// The unnamed non-resident pieces of one attribute type found in a record.
struct Piece {
    std::uint64_t lowest_vcn;
    std::vector<Extent> extents;
    std::uint64_t data_size;
};

// Collects pieces; returns the resident value if `take_resident` and one is found.
std::optional<std::vector<std::uint8_t>> collect(std::span<const std::uint8_t> record, std::uint32_t type,
                                                 bool take_resident, std::vector<Piece>& pieces,
                                                 std::optional<AttributeView>* list) {
    std::optional<std::vector<std::uint8_t>> value;
    for_each_attribute(record, [&](const AttributeView& a) {
        if (value) return;
        if (list && a.type == ATTR_LIST) *list = a;
        if (a.type != type || a.bytes[9] != 0) return;
        if (a.bytes[8] == 0) {
            if (!take_resident || a.bytes.size() < 24) return;
            const std::uint64_t len = le(a.bytes, 0x10, 4), off = le(a.bytes, 0x14, 2);
            if (off + len <= a.bytes.size())
                value.emplace(a.bytes.begin() + static_cast<std::ptrdiff_t>(off),
                              a.bytes.begin() + static_cast<std::ptrdiff_t>(off + len));
            return;
        }
        if (a.bytes.size() < NONRESIDENT_HEADER) return;
        const std::uint64_t runs_at = le(a.bytes, 0x20, 2);
        if (runs_at > a.bytes.size()) return;
        pieces.push_back({le(a.bytes, 0x10, 8), decode_runs(a.bytes.subspan(runs_at)), le(a.bytes, 0x30, 8)});
    });
    return value;
}

// Bytes covered by the extents, saturating instead of overflowing.
std::uint64_t extents_bytes(const std::vector<Extent>& extents, std::uint64_t bytes_per_cluster) {
    unsigned __int128 total = 0;
    for (const Extent& e : extents) total += static_cast<unsigned __int128>(e.length) * bytes_per_cluster;
    return total > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(total);
}

// What the volume can hold at most: nothing read from it may claim more.
std::uint64_t volume_size(int fd) {
    const off_t end = lseek(fd, 0, SEEK_END);
    return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

using u128 = unsigned __int128;

// The pieces of the `record_size` bytes at MFT position `start`, looking from
// extent `i` on, which begins at MFT position `position`.
std::vector<ReadPiece> pieces_at(const std::vector<Extent>& extents, std::size_t i, u128 position,
                                 std::uint64_t bytes_per_cluster, u128 start, std::uint32_t record_size) {
    std::vector<ReadPiece> pieces;
    u128 at = start, want = record_size;
    for (; i < extents.size(); ++i) {
        const u128 bytes = static_cast<u128>(extents[i].length) * bytes_per_cluster;
        const u128 end = position + bytes;
        if (at < end && at >= position) {
            const u128 take = std::min(want, end - at);
            const u128 offset = static_cast<u128>(extents[i].first_cluster) * bytes_per_cluster + (at - position);
            if (offset + take > INT64_MAX) return {};
            pieces.push_back({static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(take)});
            want -= take;
            at += take;
            if (want == 0) return pieces;
        }
        position = end;
    }
    return {};
}

// The byte ranges of an image file that hold data, in order. A sparse image can
// claim a vast MFT over holes that hold nothing but zeros; those are never
// read. nullopt for a device, or when the file system cannot tell.
std::optional<std::vector<ReadPiece>> data_ranges(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Past this many ranges the rest counts as data: reading it is correct,
    // only slower, and the list's own size stays bounded.
    constexpr std::size_t MAX_RANGES = 1 << 16;
    std::vector<ReadPiece> ranges;
    for (off_t at = 0; at < st.st_size;) {
        const off_t data = lseek(fd, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole remains
            return std::nullopt;
        }
        off_t hole = lseek(fd, data, SEEK_HOLE);
        if (hole < 0) return std::nullopt;
        if (ranges.size() + 1 == MAX_RANGES) hole = st.st_size;
        ranges.push_back({static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole - data)});
        at = hole;
    }
    return ranges;
}

// A size in the boot sector's one-byte form: a positive byte counts
// clusters, a negative one is a power of two (0xF6 = -10: 2^10 bytes). NTFS
// records are powers of two from 256 bytes to 64 KiB; any other size (three
// clusters of 4 KiB, say) would cut records where the volume does not, so it
// is refused rather than read wrongly. 0 when refused.
std::uint32_t record_size_of(std::uint8_t byte, std::uint64_t bytes_per_cluster) {
    const auto v = static_cast<std::int8_t>(byte);
    std::uint64_t size = 0;
    if (v < 0) size = -v < 32 ? std::uint64_t{1} << -v : 0;
    else size = static_cast<std::uint64_t>(v) * bytes_per_cluster;
    if (size < 256 || size > 65536 || (size & (size - 1)) != 0) return 0;
    return static_cast<std::uint32_t>(size);
}

}  // namespace

MftResult<OwnedFd> open_volume(const std::string& path) {
    OwnedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(os_error(errno));
    return fd;
}

MftResult<void> read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX) - out.size()) return std::unexpected(os_error(EINVAL));
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        if (n == 0) return std::unexpected(format_error("unexpected end of file"));
        got += static_cast<std::size_t>(n);
    }
    return {};
}

bool apply_fixups(std::span<std::uint8_t> record) {
    const std::size_t size = record.size();
    if (size < 8 || std::memcmp(record.data(), "FILE", 4) != 0) return false;
    const std::uint64_t o = le(record, 0x04, 2), c = le(record, 0x06, 2);
    if (c < 2 || o + 2 * c > size || (c - 1) * 512 > size) return false;
    for (std::uint64_t j = 0; j + 1 < c; ++j) {
        const std::size_t at = 512 * (j + 1) - 2;
        if (record[at] != record[o] || record[at + 1] != record[o + 1]) return false;
        record[at] = record[o + 2 * (j + 1)];
        record[at + 1] = record[o + 2 * (j + 1) + 1];
    }
    return true;
}

MftResult<std::optional<std::vector<std::uint8_t>>> read_record(int fd, std::uint64_t offset,
                                                                std::uint32_t record_size) {
    std::vector<std::uint8_t> record(record_size);
    if (auto r = read_at(fd, offset, record); !r) return std::unexpected(r.error());
    if (!apply_fixups(record)) return std::optional<std::vector<std::uint8_t>>();
    return std::optional(std::move(record));
}

std::vector<Extent> decode_runs(std::span<const std::uint8_t> bytes) {
    std::vector<Extent> extents;
    std::int64_t cluster = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::uint8_t h = bytes[at];
        if (h == 0) break;
        const std::size_t l = h & 0x0F, f = h >> 4;
        if (l < 1 || l > 8 || f > 8 || 1 + l + f > bytes.size() - at) return {};
        const std::uint64_t length = le(bytes, at + 1, l);
        if (f > 0) {
            std::uint64_t raw = le(bytes, at + 1 + l, f);
            if (f < 8 && (raw >> (8 * f - 1) & 1)) raw |= ~std::uint64_t{0} << (8 * f);  // sign-extend
            cluster = static_cast<std::int64_t>(static_cast<std::uint64_t>(cluster) + raw);
            extents.push_back({static_cast<std::uint64_t>(cluster), length});
        }
        at += 1 + l + f;
    }
    return extents;
}

std::vector<ReadPiece> record_pieces(const std::vector<Extent>& extents, std::uint64_t bytes_per_cluster,
                                     std::uint32_t record_size, std::uint64_t record) {
    return pieces_at(extents, 0, 0, bytes_per_cluster, static_cast<u128>(record) * record_size, record_size);
}

MftResult<void> read_pieces(int fd, const std::vector<ReadPiece>& pieces, std::span<std::uint8_t> out) {
    std::size_t at = 0;
    for (const ReadPiece& p : pieces) {
        if (p.bytes > out.size() - at) return std::unexpected(os_error(EINVAL));
        if (auto r = read_at(fd, p.offset, out.subspan(at, p.bytes)); !r) return r;
        at += p.bytes;
    }
    if (at != out.size()) return std::unexpected(os_error(EINVAL));
    return {};
}

MftResult<std::vector<std::uint8_t>> read_nonresident(int fd, const std::vector<Extent>& extents,
                                                      std::uint64_t bytes_per_cluster, std::uint64_t data_size) {
    // A size the extents cannot hold comes from a damaged record; it must not
    // decide how much memory is taken.
    if (data_size > extents_bytes(extents, bytes_per_cluster) || data_size > volume_size(fd))
        return std::unexpected(format_error("unexpected end of file"));
    std::vector<std::uint8_t> data;
    data.reserve(data_size);
    for (const Extent& e : extents) {
        if (data.size() >= data_size) break;
        const std::uint64_t want = std::min<std::uint64_t>(e.length * bytes_per_cluster, data_size - data.size());
        const std::size_t at = data.size();
        data.resize(at + want);
        const unsigned __int128 offset = static_cast<unsigned __int128>(e.first_cluster) * bytes_per_cluster;
        if (offset > INT64_MAX) return std::unexpected(os_error(EINVAL));
        if (auto r = read_at(fd, static_cast<std::uint64_t>(offset), std::span(data).subspan(at)); !r)
            return std::unexpected(r.error());
    }
    data.resize(std::min<std::uint64_t>(data.size(), data_size));
    return data;
}

MftResult<std::optional<AttributeData>> find_attribute_data(int fd, const Geometry& geometry,
                                                            std::span<const std::uint8_t> record0,
                                                            std::uint32_t type,
                                                            const std::vector<Extent>* known_extents) {
    std::vector<Piece> pieces;
    std::optional<AttributeView> list;
    if (auto value = collect(record0, type, true, pieces, &list))
        return std::optional(AttributeData{true, std::move(*value), {}, static_cast<std::uint64_t>(0)});

    if (list) {
        std::vector<std::uint8_t> entries;
        const auto& a = list->bytes;
        if (a[8] != 0) {
            if (a.size() >= NONRESIDENT_HEADER && le(a, 0x20, 2) <= a.size()) {
                auto bytes = read_nonresident(fd, decode_runs(a.subspan(le(a, 0x20, 2))), geometry.bytes_per_cluster,
                                              le(a, 0x30, 8));
                if (!bytes) return std::unexpected(bytes.error());
                entries = std::move(*bytes);
            }
        } else if (a.size() >= 24) {
            const std::uint64_t len = le(a, 0x10, 4), off = le(a, 0x14, 2);
            if (off + len <= a.size()) entries.assign(a.begin() + static_cast<std::ptrdiff_t>(off),
                                                      a.begin() + static_cast<std::ptrdiff_t>(off + len));
        }
        std::vector<Extent> mft_extents;
        if (known_extents) {
            mft_extents = *known_extents;
        } else {
            for (const Piece& p : pieces) mft_extents.insert(mft_extents.end(), p.extents.begin(), p.extents.end());
        }
        std::set<std::uint64_t> visited;
        const std::span<const std::uint8_t> e(entries);
        for (std::size_t at = 0; at + 26 <= e.size();) {
            const std::uint64_t len = le(e, at + 4, 2);
            if (len == 0) break;
            const auto entry_type = static_cast<std::uint32_t>(le(e, at, 4));
            const std::uint64_t record = le(e, at + 0x10, 8) & RECORD_NUMBER_MASK;
            if (entry_type == type && e[at + 6] == 0 && record != 0 && visited.insert(record).second) {
                // A record split across extents is joined from its pieces.
                const auto where = record_pieces(mft_extents, geometry.bytes_per_cluster, geometry.record_size, record);
                if (!where.empty()) {
                    std::vector<std::uint8_t> rec(geometry.record_size);
                    if (auto r = read_pieces(fd, where, rec); !r) return std::unexpected(r.error());
                    if (apply_fixups(rec)) collect(rec, type, false, pieces, nullptr);
                }
            }
            at += len;
        }
    }
    if (pieces.empty()) return std::optional<AttributeData>();
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.lowest_vcn < b.lowest_vcn; });
    AttributeData data;
    for (const Piece& p : pieces) {
        data.extents.insert(data.extents.end(), p.extents.begin(), p.extents.end());
        if (p.lowest_vcn == 0) data.data_size = p.data_size;
    }
    return std::optional(std::move(data));
}

RecordBitmap RecordBitmap::build(std::span<const std::uint8_t> bytes, std::uint64_t record_count) {
    RecordBitmap b;
    b.record_count = record_count;
    b.words.assign((record_count + 63) / 64, 0);
    const std::size_t usable = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), (record_count + 7) / 8));
    for (std::size_t i = 0; i < usable; ++i) b.words[i / 8] |= std::uint64_t{bytes[i]} << (8 * (i % 8));
    if (record_count % 64) b.words.back() &= (std::uint64_t{1} << (record_count % 64)) - 1;
    b.recount();
    return b;
}

void RecordBitmap::clear(std::uint64_t from, std::uint64_t to) {
    to = std::min(to, record_count);
    for (std::uint64_t r = from; r < to;) {
        if (r % 64 == 0 && to - r >= 64) {
            words[r / 64] = 0;
            r += 64;
        } else {
            words[r / 64] &= ~(std::uint64_t{1} << (r % 64));
            ++r;
        }
    }
}

void RecordBitmap::recount() {
    ranks.resize(words.size());
    std::uint64_t total = 0;
    for (std::size_t w = 0; w < words.size(); ++w) {
        ranks[w] = static_cast<std::uint32_t>(total);
        total += static_cast<std::uint64_t>(__builtin_popcountll(words[w]));
    }
    set_bits = static_cast<std::uint32_t>(total);
}

RecordBitmap RecordBitmap::all_set(std::uint64_t record_count) {
    return build(std::vector<std::uint8_t>((record_count + 7) / 8, 0xFF), record_count);
}

bool has_ntfs_signature(int fd) {
    std::uint8_t head[11];
    return read_at(fd, 0, head) && std::memcmp(head + 3, "NTFS    ", 8) == 0;
}

MftResult<Geometry> read_geometry(std::span<const std::uint8_t> boot) {
    if (boot.size() < 0x48 || std::memcmp(boot.data() + 3, "NTFS    ", 8) != 0)
        return std::unexpected(format_error("not an NTFS volume"));
    Geometry g;
    // Up to 0x80 the byte is the count of sectors per cluster itself (0x80:
    // 128 sectors, the 64 KiB clusters of large volumes on 512-byte
    // sectors); above it, clusters of 128 KiB and more store a negative power
    // of two: 0xF8 means 2^(256 - 0xF8) = 256 sectors.
    const std::uint64_t per_cluster = boot[0x0D];
    const std::uint64_t sectors = per_cluster <= 0x80       ? per_cluster
                                  : 256 - per_cluster <= 24 ? std::uint64_t{1} << (256 - per_cluster)
                                                            : 0;
    g.bytes_per_cluster = le(boot, 0x0B, 2) * sectors;
    if (g.bytes_per_cluster == 0) return std::unexpected(format_error("unexpected NTFS geometry"));
    g.record_size = record_size_of(boot[0x40], g.bytes_per_cluster);
    // Index records are never read here, but a volume that claims an
    // impossible size for them is no volume to trust with the rest.
    if (g.record_size == 0 || record_size_of(boot[0x44], g.bytes_per_cluster) == 0)
        return std::unexpected(format_error("unexpected NTFS geometry"));
    const unsigned __int128 offset = static_cast<unsigned __int128>(le(boot, 0x30, 8)) * g.bytes_per_cluster;
    if (offset > INT64_MAX) return std::unexpected(format_error("unexpected NTFS geometry"));
    g.mft_offset = static_cast<std::uint64_t>(offset);
    return g;
}

std::vector<ReadChunk> build_read_plan(const Geometry& geometry, const std::vector<Extent>& extents,
                                       std::uint64_t record_count, const RecordBitmap& bitmap) {
    std::vector<ReadChunk> plan;
    const std::uint64_t rs = geometry.record_size;
    const std::uint64_t limit = std::max<std::uint32_t>(1, 0x800000u / static_cast<std::uint32_t>(rs));
    u128 s = 0;  // byte position of the extent's start within the MFT
    for (std::size_t i = 0; i < extents.size(); ++i) {
        const Extent& x = extents[i];
        const u128 e = s + static_cast<u128>(x.length) * geometry.bytes_per_cluster;
        // Extents can lie anywhere on the volume, in any order: only the
        // position within the extent decides the offset.
        const u128 base = static_cast<u128>(x.first_cluster) * geometry.bytes_per_cluster;
        const u128 first = (s + rs - 1) / rs;
        const u128 last = std::min<u128>(record_count, e / rs);
        for (u128 wide = first; wide < last;) {
            const auto p = static_cast<std::uint64_t>(wide);
            if (p % 64 == 0 && bitmap.words[p / 64] == 0) {
                wide += 64;
                continue;
            }
            if (!bitmap.test(p)) {
                ++wide;
                continue;
            }
            std::uint64_t set = p;
            const auto stop = static_cast<std::uint64_t>(std::min<u128>(last, wide + limit));
            for (std::uint64_t q = p + 1; q < stop; ++q) {
                if (bitmap.test(q)) set = q;
                else if (q - set > 64) break;
            }
            const u128 offset = base + (static_cast<u128>(p) * rs - s);
            if (offset + static_cast<u128>(set - p + 1) * rs <= INT64_MAX)
                plan.push_back({p, static_cast<std::uint64_t>(offset), set - p + 1, {}});
            wide = set + 1;
        }
        // The record that begins in this extent and ends in a later one.
        const u128 q = e / rs;
        if (e % rs != 0 && q * rs >= s && q < record_count && bitmap.test(static_cast<std::uint64_t>(q))) {
            auto pieces = pieces_at(extents, i, s, geometry.bytes_per_cluster, q * rs, geometry.record_size);
            if (!pieces.empty()) {
                const std::uint64_t offset = pieces.front().offset;
                plan.push_back({static_cast<std::uint64_t>(q), offset, 1, std::move(pieces)});
            }
        }
        s = e;
    }
    return plan;
}

MftResult<MftLayout> locate_mft(int fd) {
    std::vector<std::uint8_t> boot(4096);
    if (auto r = read_at(fd, 0, boot); !r) {
        // A volume shorter than 4 KiB cannot be NTFS; say so rather than "end of file".
        if (r.error().os_error == 0) return std::unexpected(format_error("not an NTFS volume"));
        return std::unexpected(r.error());
    }
    auto geometry = read_geometry(boot);
    if (!geometry) return std::unexpected(geometry.error());
    MftLayout layout;
    layout.geometry = *geometry;
    auto record0 = read_record(fd, geometry->mft_offset, geometry->record_size);
    if (!record0) return std::unexpected(record0.error());
    if (!*record0) return std::unexpected(format_error("$MFT record 0 is damaged"));

    auto data = find_attribute_data(fd, *geometry, **record0, ATTR_DATA, nullptr);
    if (!data) return std::unexpected(data.error());
    if (!*data || (*data)->resident) return std::unexpected(format_error("cannot find $MFT data runs"));
    layout.extents = std::move((*data)->extents);
    // No more records than the runs hold, and no more than 32-bit slots can name.
    const std::uint64_t bpc = geometry->bytes_per_cluster, rs = geometry->record_size;
    layout.record_count = std::min<std::uint64_t>(
        {(*data)->data_size / rs, extents_bytes(layout.extents, bpc) / rs, 0xFFFFFFFFull});
    // Every record must lie on the volume: a claim past its end comes from a
    // damaged or truncated volume, and reading what fits would drop files
    // without a word.
    const std::uint64_t end_of_volume = volume_size(fd);
    const u128 needed = static_cast<u128>(layout.record_count) * rs;
    u128 s = 0;
    for (const Extent& x : layout.extents) {
        if (s >= needed) break;
        const u128 bytes = std::min<u128>(static_cast<u128>(x.length) * bpc, needed - s);
        if (static_cast<u128>(x.first_cluster) * bpc + bytes > end_of_volume)
            return std::unexpected(format_error("unexpected end of file"));
        s += static_cast<u128>(x.length) * bpc;
    }
    const auto data_map = data_ranges(fd);
    if (data_map) {
        // Past the last byte of data the MFT holds only zeros.
        u128 top = 0;
        s = 0;
        for (const Extent& x : layout.extents) {
            const u128 base = static_cast<u128>(x.first_cluster) * bpc, bytes = static_cast<u128>(x.length) * bpc;
            for (const ReadPiece& r : *data_map)
                if (r.offset < base + bytes && r.offset + r.bytes > base)
                    top = std::max(top, s + std::min<u128>(r.offset + r.bytes, base + bytes) - base);
            s += bytes;
        }
        layout.record_count = std::min<std::uint64_t>(layout.record_count, static_cast<std::uint64_t>((top + rs - 1) / rs));
    }

    auto bitmap = find_attribute_data(fd, *geometry, **record0, ATTR_BITMAP, &layout.extents);
    std::optional<std::vector<std::uint8_t>> bits;
    if (bitmap && *bitmap) {
        if ((*bitmap)->resident) {
            bits = std::move((*bitmap)->value);
        } else if (auto read = read_nonresident(fd, (*bitmap)->extents, geometry->bytes_per_cluster,
                                                std::min<std::uint64_t>((*bitmap)->data_size, (layout.record_count + 7) / 8));
                   read) {
            bits = std::move(*read);
        }
    }
    layout.bitmap = bits ? RecordBitmap::build(*bits, layout.record_count) : RecordBitmap::all_set(layout.record_count);
    if (data_map) {
        // Records wholly inside a hole are zeros, which no record survives.
        s = 0;
        for (const Extent& x : layout.extents) {
            const u128 base = static_cast<u128>(x.first_cluster) * bpc, bytes = static_cast<u128>(x.length) * bpc;
            u128 from = base;  // start of the next stretch that is not yet known to hold data
            const auto clear_hole = [&](u128 hole_start, u128 hole_end) {
                hole_start = std::max(hole_start, base);
                hole_end = std::min(hole_end, base + bytes);
                if (hole_start >= hole_end) return;
                const u128 first = (s + (hole_start - base) + rs - 1) / rs, last = (s + (hole_end - base)) / rs;
                if (first < last && first < layout.record_count)
                    layout.bitmap.clear(static_cast<std::uint64_t>(first),
                                        static_cast<std::uint64_t>(std::min<u128>(last, layout.record_count)));
            };
            for (const ReadPiece& r : *data_map) {
                if (r.offset + r.bytes <= from) continue;
                if (r.offset >= base + bytes) break;
                clear_hole(from, r.offset);
                from = std::max<u128>(from, r.offset + r.bytes);
            }
            clear_hole(from, base + bytes);
            s += bytes;
        }
        layout.bitmap.recount();
    }
    layout.plan = build_read_plan(*geometry, layout.extents, layout.record_count, layout.bitmap);
    return layout;
}
