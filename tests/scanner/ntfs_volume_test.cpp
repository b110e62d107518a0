#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <stdexcept>

#include "scanner/mft/mft_reader.h"
#include "scanner/mft/ntfs_volume.h"
#include "scanner/scan_driver.h"

namespace {

void put(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<std::uint8_t> boot_sector(std::uint16_t bytes_per_sector, std::uint8_t sectors_per_cluster,
                                      std::int8_t record_byte, std::int8_t index_byte = -12) {
    std::vector<std::uint8_t> boot(4096, 0);
    std::memcpy(boot.data() + 3, "NTFS    ", 8);
    put(boot, 0x0B, bytes_per_sector, 2);
    boot[0x0D] = sectors_per_cluster;
    put(boot, 0x30, 4, 8);
    boot[0x40] = static_cast<std::uint8_t>(record_byte);
    boot[0x44] = static_cast<std::uint8_t>(index_byte);
    return boot;
}

TEST(NtfsVolume, Geometry) {
    auto g = read_geometry(boot_sector(512, 8, static_cast<std::int8_t>(0xF6)));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->record_size, 1024u);
    EXPECT_EQ(g->bytes_per_cluster, 4096u);
    EXPECT_EQ(g->mft_offset, 4u * 4096);
    EXPECT_EQ(read_geometry(boot_sector(512, 8, 2))->record_size, 8192u);
    for (const std::int8_t bad : {std::int8_t{-7}, std::int8_t{-17}, std::int8_t{0}})
        EXPECT_EQ(read_geometry(boot_sector(512, 8, bad)).error().message, "unexpected NTFS geometry") << int(bad);
    EXPECT_EQ(read_geometry(boot_sector(512, 0, -10)).error().message, "unexpected NTFS geometry");
    // Up to 0x80 the byte counts the sectors; above it, it is a negative
    // power of two: 2^(256 - byte) sectors.
    const struct {
        std::uint16_t sector;
        std::uint8_t byte;
        std::uint64_t cluster;  // 0: refused
    } clusters[] = {
        {512, 0x80, 64u << 10},    // 128 sectors: large volumes' usual 64 KiB
        {4096, 0x10, 64u << 10},   // 16 sectors
        {512, 0x7F, 127u * 512},
        {512, 0x01, 512},
        {512, 0xF8, 128u << 10},   // 2^8 sectors
        {4096, 0x20, 128u << 10},  // 32 sectors
        {512, 0xF7, 256u << 10},
        {512, 0xF4, 2u << 20},     // 2^12 sectors
        {4096, 0xF7, 2u << 20},    // 2^9 sectors
        {512, 0xFF, 1024},         // 2^1 sectors
        {512, 0x81, 0},            // 2^127 sectors
        {512, 0x00, 0},
    };
    for (const auto& c : clusters) {
        auto big = read_geometry(boot_sector(c.sector, c.byte, -10));
        if (c.cluster == 0) {
            EXPECT_FALSE(big) << int(c.byte);
            continue;
        }
        ASSERT_TRUE(big) << c.sector << " " << int(c.byte);
        EXPECT_EQ(big->bytes_per_cluster, c.cluster) << c.sector << " " << int(c.byte);
        EXPECT_EQ(big->record_size, 1024u);
        EXPECT_EQ(big->mft_offset, 4 * c.cluster);
    }
    // Records and index records are powers of two from 256 bytes to 64 KiB,
    // whether counted in clusters or given as a power.
    const struct {
        std::uint8_t sectors;
        std::int8_t record_byte, index_byte;
        std::uint32_t record;  // 0: refused
    } records[] = {
        {8, 1, 1, 4096},        // one 4 KiB cluster each
        {1, 2, 8, 1024},        // 512-byte clusters
        {8, 3, 1, 0},           // three 4 KiB clusters: 12 KiB
        {8, -10, 3, 0},         // index records of 12 KiB
        {6, 1, -12, 0},         // one cluster of 3 KiB
        {8, -10, 0, 0},
        {8, -10, -17, 0},       // 128 KiB
        {8, 16, -12, 65536},
        {8, 32, -12, 0},        // 128 KiB
    };
    for (const auto& r : records) {
        auto g = read_geometry(boot_sector(512, r.sectors, r.record_byte, r.index_byte));
        const std::string which = std::to_string(r.sectors) + " " + std::to_string(r.record_byte) + " " +
                                  std::to_string(r.index_byte);
        if (r.record == 0) {
            ASSERT_FALSE(g) << which;
            EXPECT_EQ(g.error().message, "unexpected NTFS geometry") << which;
            continue;
        }
        ASSERT_TRUE(g) << which;
        EXPECT_EQ(g->record_size, r.record) << which;
    }
    auto fat = boot_sector(512, 8, -10);
    std::memcpy(fat.data() + 3, "MSDOS5.0", 8);
    EXPECT_EQ(read_geometry(fat).error().message, "not an NTFS volume");
}

// A record with the update sequence at 0x30: the last two bytes of every
// 512-byte stride hold the sequence number until the fixups put them back.
std::vector<std::uint8_t> protected_record(std::size_t size) {
    std::vector<std::uint8_t> r(size, 0);
    std::memcpy(r.data(), "FILE", 4);
    const std::size_t strides = size / 512;
    put(r, 0x04, 0x30, 2);
    put(r, 0x06, strides + 1, 2);
    put(r, 0x30, 0xBEEF, 2);
    for (std::size_t j = 0; j < strides; ++j) {
        put(r, 0x32 + 2 * j, 0x1100 + j, 2);           // the real bytes
        put(r, 512 * (j + 1) - 2, 0xBEEF, 2);          // the sequence number in their place
    }
    return r;
}

TEST(NtfsVolume, FixupsUseA512ByteStride) {
    for (const std::size_t size : {1024u, 4096u}) {
        auto r = protected_record(size);
        ASSERT_TRUE(apply_fixups(r)) << size;
        for (std::size_t j = 0; j < size / 512; ++j) EXPECT_EQ(le(r, 512 * (j + 1) - 2, 2), 0x1100 + j);
    }
    auto damaged = protected_record(1024);
    put(damaged, 1022, 0x1234, 2);  // the second stride does not end with the sequence number
    EXPECT_FALSE(apply_fixups(damaged));
    auto unsigned_record = protected_record(1024);
    unsigned_record[0] = 'X';
    EXPECT_FALSE(apply_fixups(unsigned_record));
    auto too_many = protected_record(1024);
    put(too_many, 0x06, 4, 2);  // three strides claimed in 1,024 bytes
    EXPECT_FALSE(apply_fixups(too_many));
}

TEST(NtfsVolume, RunLists) {
    // +0x100 for 0x10 clusters, then -0x20 (top bit set) for 8, a sparse run, then +5 for 1.
    const std::vector<std::uint8_t> runs = {0x21, 0x10, 0x00, 0x01, 0x11, 0x08, 0xE0, 0x01, 0x04, 0x11, 0x01, 0x05, 0x00};
    const auto extents = decode_runs(runs);
    ASSERT_EQ(extents.size(), 3u);
    EXPECT_EQ(extents[0].first_cluster, 0x100u);
    EXPECT_EQ(extents[0].length, 0x10u);
    EXPECT_EQ(extents[1].first_cluster, 0xE0u);
    EXPECT_EQ(extents[1].length, 8u);
    EXPECT_EQ(extents[2].first_cluster, 0xE5u);
    EXPECT_EQ(extents[2].length, 1u);
    EXPECT_TRUE(decode_runs(std::vector<std::uint8_t>{0x10, 0x05}).empty());        // length field of 0 bytes
    EXPECT_TRUE(decode_runs(std::vector<std::uint8_t>{0x19, 1, 2, 3}).empty());    // 9-byte length field
    EXPECT_TRUE(decode_runs(std::vector<std::uint8_t>{0x21, 0x10, 0x00}).empty()); // cut short
    EXPECT_TRUE(decode_runs(std::vector<std::uint8_t>{}).empty());
}

RecordBitmap bitmap_with(std::initializer_list<std::pair<int, int>> ranges, std::uint64_t count) {
    std::vector<std::uint8_t> bytes((count + 7) / 8, 0);
    for (const auto& [from, to] : ranges)
        for (int r = from; r <= to; ++r) bytes[r / 8] |= static_cast<std::uint8_t>(1 << (r % 8));
    return RecordBitmap::build(bytes, count);
}

TEST(NtfsVolume, BitmapRanks) {
    const RecordBitmap b = bitmap_with({{3, 5}, {64, 64}, {130, 131}}, 140);
    EXPECT_EQ(b.set_bits, 6u);
    EXPECT_EQ(b.rank(3), 0u);
    EXPECT_EQ(b.rank(64), 3u);
    EXPECT_EQ(b.rank(131), 5u);
    EXPECT_TRUE(b.test(130));
    EXPECT_FALSE(b.test(129));
    EXPECT_FALSE(b.test(140));
    // Bits past the record count are cleared.
    EXPECT_EQ(RecordBitmap::build(std::vector<std::uint8_t>(4, 0xFF), 10).set_bits, 10u);
}

TEST(NtfsVolume, ReadPlan) {
    const Geometry g{4096, 1024, 0};
    const std::vector<Extent> one{{100, 1000}};  // 4,000 records at cluster 100
    const auto plan_of = [&](const RecordBitmap& b) { return build_read_plan(g, one, 4000, b); };

    auto single = plan_of(bitmap_with({{300, 300}}, 4000));
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].first_record, 300u);
    EXPECT_EQ(single[0].count, 1u);
    EXPECT_EQ(single[0].offset, 100u * 4096 + 300 * 1024);

    auto split = plan_of(bitmap_with({{0, 9}, {100, 109}}, 4000));
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].count, 10u);
    EXPECT_EQ(split[1].first_record, 100u);
    EXPECT_EQ(split[1].count, 10u);

    auto joined = plan_of(bitmap_with({{0, 9}, {60, 69}}, 4000));
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].count, 70u);

    // At most 8 MiB a chunk: 8,192 records of 1,024 bytes.
    const Geometry big{4096, 1024, 0};
    const std::vector<Extent> wide{{0, 5000}};
    auto chunks = build_read_plan(big, wide, 20000, RecordBitmap::all_set(20000));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].count, 8192u);
    EXPECT_EQ(chunks[2].count, 20000u - 2 * 8192);

}

struct PlannedRead {
    std::uint64_t first_record, count;
    std::vector<ReadPiece> pieces;  // where the records' bytes are read from, in order
    bool operator==(const PlannedRead&) const = default;
};

// Every record's bytes, as the plan reads them.
std::vector<PlannedRead> reads_of(const std::vector<ReadChunk>& plan, std::uint32_t record_size) {
    std::vector<PlannedRead> out;
    for (const ReadChunk& c : plan)
        out.push_back({c.first_record, c.count,
                       c.pieces.empty() ? std::vector<ReadPiece>{{c.offset, c.count * record_size}} : c.pieces});
    return out;
}

void PrintTo(const PlannedRead& r, std::ostream* os) {
    *os << "{record " << r.first_record << " x" << r.count << ":";
    for (const ReadPiece& p : r.pieces) *os << " " << p.offset << "+" << p.bytes;
    *os << "}";
}

TEST(NtfsVolume, ReadPlanFollowsExtentsWhereverTheyLie) {
    struct Case {
        const char* what;
        Geometry geometry;
        std::vector<Extent> extents;
        std::uint64_t records;
        std::vector<PlannedRead> expected;
    };
    const Case cases[] = {
        {"a later extent placed before an earlier one", {4096, 1024, 0}, {{1000, 10}, {2, 10}}, 80,
         {{0, 40, {{1000 * 4096, 40 * 1024}}}, {40, 40, {{2 * 4096, 40 * 1024}}}}},
        {"three extents out of order", {4096, 4096, 0}, {{500, 2}, {7, 1}, {300, 3}}, 6,
         {{0, 2, {{500 * 4096, 8192}}}, {2, 1, {{7 * 4096, 4096}}}, {3, 3, {{300 * 4096, 3 * 4096}}}}},
        {"a record across two extents is joined", {1536, 1024, 0}, {{10, 1}, {50, 2}}, 4,
         {{0, 1, {{10 * 1536, 1024}}},
          {1, 1, {{10 * 1536 + 1024, 512}, {50 * 1536, 512}}},
          {2, 2, {{50 * 1536 + 512, 2048}}}}},
        {"512-byte clusters, 1 KiB records, odd runs", {512, 1024, 0}, {{100, 3}, {20, 1}, {60, 3}}, 3,
         {{0, 1, {{100 * 512, 1024}}},
          {1, 1, {{102 * 512, 512}, {20 * 512, 512}}},
          {2, 1, {{60 * 512, 1024}}}}},
        {"a record across three extents", {512, 1024, 0}, {{9, 1}, {30, 1}, {70, 2}}, 2,
         {{0, 1, {{9 * 512, 512}, {30 * 512, 512}}}, {1, 1, {{70 * 512, 1024}}}}},
        {"runs end inside the last record", {512, 1024, 0}, {{4, 3}}, 2, {{0, 1, {{4 * 512, 1024}}}}},
    };
    for (const Case& c : cases) {
        const auto plan = build_read_plan(c.geometry, c.extents, c.records, RecordBitmap::all_set(c.records));
        EXPECT_EQ(reads_of(plan, c.geometry.record_size), c.expected) << c.what;
    }
    // A record split across extents is read only when in use.
    const auto sparse = build_read_plan({1536, 1024, 0}, {{10, 1}, {50, 2}}, 4, bitmap_with({{0, 0}, {2, 3}}, 4));
    EXPECT_EQ(reads_of(sparse, 1024), (std::vector<PlannedRead>{{0, 1, {{10 * 1536, 1024}}}, {2, 2, {{50 * 1536 + 512, 2048}}}}));
    // The same pieces serve single record look-ups.
    EXPECT_EQ(record_pieces({{10, 1}, {50, 2}}, 1536, 1024, 1), (std::vector<ReadPiece>{{10 * 1536 + 1024, 512}, {50 * 1536, 512}}));
    EXPECT_EQ(record_pieces({{1000, 10}, {2, 10}}, 4096, 1024, 45), (std::vector<ReadPiece>{{2 * 4096 + 5 * 1024, 1024}}));
    EXPECT_TRUE(record_pieces({{4, 3}}, 512, 1024, 1).empty());
}

// A base record holding a standard information, two names and a data stream.
std::vector<std::uint8_t> file_record(std::uint16_t flags, std::uint64_t base,
                                      const std::vector<std::vector<std::uint8_t>>& attrs) {
    std::vector<std::uint8_t> r(1024, 0);
    std::memcpy(r.data(), "FILE", 4);
    put(r, 0x04, 0x30, 2);
    put(r, 0x06, 3, 2);
    put(r, 0x14, 0x38, 2);
    put(r, 0x16, flags, 2);
    put(r, 0x20, base, 8);
    std::size_t at = 0x38;
    for (const auto& a : attrs) {
        if (at + a.size() + 8 > r.size()) throw std::length_error("attributes do not fit the record");
        std::memcpy(r.data() + at, a.data(), a.size());
        at += a.size();
    }
    put(r, at, 0xFFFFFFFF, 4);
    put(r, 0x18, at + 8, 4);
    // Protect the strides: no fixup needed beyond copying the real bytes.
    put(r, 0x30, 0x0001, 2);
    put(r, 0x32, le(r, 510, 2), 2);
    put(r, 0x34, le(r, 1022, 2), 2);
    put(r, 510, 0x0001, 2);
    put(r, 1022, 0x0001, 2);
    return r;
}

std::vector<std::uint8_t> resident(std::uint32_t type, const std::vector<std::uint8_t>& value, std::uint8_t name_len = 0) {
    std::vector<std::uint8_t> a((24 + value.size() + 7) / 8 * 8, 0);
    put(a, 0, type, 4);
    put(a, 4, a.size(), 4);
    a[9] = name_len;
    put(a, 0x10, value.size(), 4);
    put(a, 0x14, 24, 2);
    std::memcpy(a.data() + 24, value.data(), value.size());
    return a;
}

std::vector<std::uint8_t> file_name(std::uint32_t parent, std::u16string name, std::uint8_t space) {
    std::vector<std::uint8_t> v(0x42 + 2 * name.size(), 0);
    put(v, 0, parent, 4);
    v[0x40] = static_cast<std::uint8_t>(name.size());
    v[0x41] = space;
    for (std::size_t i = 0; i < name.size(); ++i) put(v, 0x42 + 2 * i, name[i], 2);
    return resident(0x30, v);
}

TEST(MftRecords, NamesSizesAndTimes) {
    const RecordBitmap bitmap = RecordBitmap::all_set(64);
    MftEntries entries(bitmap.set_bits);
    std::vector<std::uint8_t> info(48, 0);
    put(info, 8, (11644473600ull + 1700000000ull) * 10000000ull, 8);
    // The DOS name comes first, then the Win32 name; then a named stream and the data.
    auto rec = file_record(0x0001, 0,
                           {resident(0x10, info), file_name(5, u"LONGNA~1.TXT", 2), file_name(5, u"long name 😀.txt", 1),
                            resident(0x80, std::vector<std::uint8_t>(100, 1), 3), resident(0x80, std::vector<std::uint8_t>(42, 7))});
    decode_record(rec, 20, bitmap, entries);
    const std::uint32_t slot = bitmap.rank(20);
    EXPECT_EQ(entries.name(entries.name_offset[slot], entries.name_len[slot]), "long name 😀.txt");
    EXPECT_EQ(entries.name_kind[slot], 1 + 1);  // Win32
    EXPECT_EQ(entries.parent[slot], 5u);
    EXPECT_EQ(entries.size[slot], 42u);        // the unnamed stream only
    EXPECT_EQ(entries.allocated[slot], 0u);    // resident data
    EXPECT_EQ(entries.modified[slot], 1700000000u);
    EXPECT_TRUE(entries.extra_names.empty());  // a DOS alias is never an extra name

    // A second Win32 name is a hard link; an unpaired surrogate becomes U+FFFD.
    auto linked = file_record(0x0001, 0, {file_name(5, u"a", 1), file_name(7, std::u16string(u"b") + char16_t(0xD800), 1)});
    decode_record(linked, 21, bitmap, entries);
    ASSERT_EQ(entries.extra_names.size(), 1u);
    EXPECT_EQ(entries.extra_names[0].parent, 7u);
    EXPECT_EQ(entries.name(entries.extra_names[0].name_offset, entries.extra_names[0].name_len), "b\xEF\xBF\xBD");

    // A record not in use, and an extension record of a free base, change nothing.
    auto unused = file_record(0x0000, 0, {file_name(5, u"ghost", 1)});
    decode_record(unused, 22, bitmap, entries);
    EXPECT_FALSE(entries.has_name(bitmap.rank(22)));
    const RecordBitmap sparse = bitmap_with({{5, 5}, {30, 30}}, 64);
    MftEntries few(sparse.set_bits);
    auto extension = file_record(0x0001, 40, {file_name(5, u"x", 1)});
    decode_record(extension, 30, sparse, few);
    EXPECT_FALSE(few.has_name(sparse.rank(30)));
}

// The unnamed data stream's piece from `lowest_vcn` on, with no runs: its
// sizes count only in the piece at VCN 0.
std::vector<std::uint8_t> data_piece(std::uint64_t lowest_vcn, std::uint64_t size, std::uint64_t allocated) {
    std::vector<std::uint8_t> a(0x48, 0);
    put(a, 0, 0x80, 4);
    put(a, 4, a.size(), 4);
    a[8] = 1;
    put(a, 0x10, lowest_vcn, 8);
    put(a, 0x20, 0x40, 2);
    if (lowest_vcn == 0) {
        put(a, 0x28, allocated, 8);
        put(a, 0x30, size, 8);
        put(a, 0x38, size, 8);
    }
    return a;
}

TEST(MftRecords, ExtensionsOfRecordZeroBelongToIt) {
    // $MFT with an attribute list: its name and the piece of its data at VCN
    // 0 moved out to records 16 and 17, whose base reference names record 0
    // with sequence number 1. They fill record 0's slot, never their own.
    const RecordBitmap bitmap = RecordBitmap::all_set(64);
    MftEntries entries(bitmap.set_bits);
    constexpr std::uint64_t RECORD_0 = std::uint64_t{1} << 48;
    auto base = file_record(0x0001, 0, {data_piece(40, 0, 0)});
    auto name = file_record(0x0001, RECORD_0, {file_name(5, u"$MFT", 3)});
    auto data = file_record(0x0001, RECORD_0, {data_piece(0, 3477504, 3481600)});
    decode_record(data, 17, bitmap, entries);
    decode_record(base, 0, bitmap, entries);
    decode_record(name, 16, bitmap, entries);
    EXPECT_EQ(entries.name(entries.name_offset[0], entries.name_len[0]), "$MFT");
    EXPECT_EQ(entries.parent[0], 5u);
    EXPECT_EQ(entries.size[0], 3477504u);
    EXPECT_EQ(entries.allocated[0], 3481600u);
    EXPECT_FALSE(entries.is_folder[0]);
    for (const std::uint64_t r : {16, 17}) {
        EXPECT_FALSE(entries.has_name(bitmap.rank(r))) << r;
        EXPECT_EQ(entries.size[bitmap.rank(r)], 0u) << r;
    }
    // A base record of its own (the whole reference 0) stays its own.
    auto own = file_record(0x0003, 0, {file_name(5, u"folder", 1)});
    decode_record(own, 20, bitmap, entries);
    EXPECT_TRUE(entries.has_name(bitmap.rank(20)));
    EXPECT_TRUE(entries.is_folder[bitmap.rank(20)]);
}

TEST(MftRecords, TreeIsBreadthFirstWithLinksLast) {
    const RecordBitmap bitmap = bitmap_with({{5, 5}, {16, 20}}, 32);
    MftEntries e(bitmap.set_bits);
    const auto name = [&](std::uint64_t r, std::uint32_t parent, std::string n, bool folder, std::uint64_t size) {
        const std::uint32_t s = bitmap.rank(r);
        e.name_offset[s] = static_cast<std::uint32_t>(e.names.size());
        e.names += n;
        e.name_len[s] = static_cast<std::uint32_t>(n.size());
        e.name_kind[s] = 2;
        e.parent[s] = parent;
        e.is_folder[s] = folder;
        e.size[s] = size;
    };
    name(5, 5, ".", true, 0);
    name(16, 5, "dir", true, 0);
    name(17, 16, "inner.bin", false, 100);
    name(18, 5, "top.bin", false, 7);
    name(19, 25, "orphan", false, 9);  // parent record free
    name(20, 18, "under-a-file", false, 3);
    e.extra_names.push_back({bitmap.rank(17), 5, static_cast<std::uint32_t>(e.names.size()), 4});
    e.names += "link";
    JobProgress progress;
    auto assembled = assemble_tree(e, bitmap, "/vol", progress);
    ASSERT_TRUE(assembled) << assembled.error().message;
    FileTree& t = *assembled;
    ASSERT_EQ(t.node_count(), 5u);
    EXPECT_EQ(t.path_of(1), "/vol/dir");
    EXPECT_EQ(t.path_of(2), "/vol/top.bin");
    EXPECT_EQ(t.path_of(3), "/vol/dir/inner.bin");
    EXPECT_EQ(t.path_of(4), "/vol/link");
    EXPECT_EQ(t.flags[4], NODE_HARDLINK);
    EXPECT_EQ(progress.bytes.load(), 107u);
    t.aggregate();
    EXPECT_EQ(t.size[0], 107u);
    EXPECT_EQ(t.files[0], 3u);

    const RecordBitmap no_root = bitmap_with({{16, 20}}, 32);
    EXPECT_EQ(assemble_tree(MftEntries(no_root.set_bits), no_root, "/vol", progress)->node_count(), 0u);
}

TEST(MftRecords, SizesPastWhatATotalHoldsAreRefused) {
    // Two files whose sizes (or allocations) add up past 2^63 - 1: no folder
    // total could hold them, so the volume is refused rather than listed
    // with totals that wrapped. Exactly 2^63 - 1 is still a volume.
    constexpr std::uint64_t MAX = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::uint64_t size_a, size_b, allocated_a, allocated_b;
        bool refused;
    } cases[] = {
        {MAX, 1, 0, 0, true},
        {MAX - 1, 1, 0, 0, false},
        {1, 1, MAX, MAX, true},
        {MAX / 2 + 1, MAX / 2 + 1, 0, 0, true},
        {UINT64_MAX, 0, 0, 0, true},
        {MAX / 2, MAX / 2 + 1, MAX / 2, MAX / 2, false},
    };
    const RecordBitmap bitmap = bitmap_with({{5, 5}, {16, 17}}, 32);
    for (const auto& c : cases) {
        MftEntries e(bitmap.set_bits);
        const auto name = [&](std::uint64_t r, std::string n, std::uint64_t size, std::uint64_t allocated) {
            const std::uint32_t s = bitmap.rank(r);
            e.name_offset[s] = static_cast<std::uint32_t>(e.names.size());
            e.names += n;
            e.name_len[s] = static_cast<std::uint32_t>(n.size());
            e.name_kind[s] = 2;
            e.parent[s] = 5;
            e.size[s] = size;
            e.allocated[s] = allocated;
        };
        name(5, ".", 0, 0);
        e.is_folder[bitmap.rank(5)] = 1;
        name(16, "a", c.size_a, c.allocated_a);
        name(17, "b", c.size_b, c.allocated_b);
        JobProgress progress;
        auto t = assemble_tree(e, bitmap, "/vol", progress);
        ASSERT_EQ(!t, c.refused) << c.size_a << " " << c.size_b;
        if (c.refused) {
            EXPECT_EQ(t.error().message, "file sizes that add up to more than 2^63 - 1 bytes");
            continue;
        }
        t->aggregate();
        EXPECT_EQ(t->size[0], c.size_a + c.size_b);
        EXPECT_EQ(t->allocated[0], c.allocated_a + c.allocated_b);
    }
}

}  // namespace
