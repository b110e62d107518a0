/*
 * Writes a scanned tree as a Parquet file with one row per live node, in index order from node 0.
 * put_rows walks the tree and appends each node's fields to thirteen in-memory columns.
 * TableWriter::row_done cuts a row group once it reaches the option's row count or the byte limit,
 * and end_group writes each column as one data page through Sink, which tracks file offsets. After
 * the last group, the footer is built with a small Thrift compact encoder from the recorded
 * offsets and sizes, then its length and the magic follow. Any failure closes and removes the new
 * file.
 */
#include "insights/parquet_table.h"

#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "model/file_types.h"
#include "model/tree_walk.h"
#include "platform/fd.h"
#include "text/utf8.h"

std::optional<TableCompression> parse_table_compression(std::string_view name) {
    if (name == "zstd") return TableCompression::Zstd;
    if (name == "none") return TableCompression::None;
    return std::nullopt;
}

namespace {

// The format's numbers, from its Thrift definitions.
enum PhysicalType : std::int32_t { BOOLEAN = 0, INT32 = 1, INT64 = 2, BYTE_ARRAY = 6 };
// Repetition types for the schema. Only the uid, gid and hardlink_group columns are OPTIONAL.
constexpr std::int32_t REQUIRED = 0;
constexpr std::int32_t OPTIONAL = 1;
constexpr std::int32_t CONVERTED_UTF8 = 0;
constexpr std::int32_t ENCODING_PLAIN = 0;
constexpr std::int32_t ENCODING_RLE = 3;
constexpr std::int32_t CODEC_UNCOMPRESSED = 0;
constexpr std::int32_t CODEC_ZSTD = 6;
constexpr std::int32_t PAGE_DATA = 0;
constexpr std::string_view MAGIC = "PAR1";

// Thrift's compact protocol, as far as the footer and page headers need it.
// Field ids are written as deltas from the previous field of the same
// struct, so each open struct keeps its last id.
struct Compact {
    enum : std::uint8_t { BOOL_TRUE = 1, BOOL_FALSE = 2, I16 = 4, I32 = 5, I64 = 6, BINARY = 8, LIST = 9, STRUCT = 12 };

    std::string out;
    // One last-field id per open struct, starting with the outermost one. begin() pushes a fresh 0
    // and end() pops it, so each list element starts its deltas from 0.
    std::vector<std::int16_t> last{0};

    // Seven bits per byte, low bits first, with the high bit marking that more bytes follow: 300
    // gives 0xAC 0x02.
    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            out += static_cast<char>((v & 0x7F) | 0x80);
            v >>= 7;
        }
        out += static_cast<char>(v);
    }
    // Maps small magnitudes to small numbers: 0→0, -1→1, 1→2, -2→3.
    void zigzag(std::int64_t v) { varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63)); }
    void field(std::int16_t id, std::uint8_t type) {
        const int delta = id - last.back();
        // A field up to 15 past the previous one fits in a single byte: id 5 after id 3 with type
        // I32 gives 0x25. Other fields write the type byte, then the id in zigzag form.
        if (delta > 0 && delta <= 15) {
            out += static_cast<char>((delta << 4) | type);
        } else {
            out += static_cast<char>(type);
            zigzag(id);
        }
        last.back() = id;
    }
    void i32(std::int16_t id, std::int32_t v) {
        field(id, I32);
        zigzag(v);
    }
    void i64(std::int16_t id, std::int64_t v) {
        field(id, I64);
        zigzag(v);
    }
    void boolean(std::int16_t id, bool v) { field(id, v ? BOOL_TRUE : BOOL_FALSE); }
    void bytes(std::string_view s) {
        varint(s.size());
        out += s;
    }
    void binary(std::int16_t id, std::string_view s) {
        field(id, BINARY);
        bytes(s);
    }
    void list(std::int16_t id, std::uint8_t element, std::size_t size) {
        field(id, LIST);
        // Lists of up to 14 elements put the size in the header byte's high nibble. Larger lists
        // use 0xF instead, followed by a varint size.
        if (size < 15) {
            out += static_cast<char>((size << 4) | element);
        } else {
            out += static_cast<char>(0xF0 | element);
            varint(size);
        }
    }
    // A struct as a field, or (no id) as a list's element.
    void begin(std::int16_t id) {
        field(id, STRUCT);
        begin();
    }
    void begin() { last.push_back(0); }
    void end() {
        // A zero byte is the compact protocol's end-of-struct marker.
        out += '\0';
        last.pop_back();
    }
};

struct ColumnDef {
    const char* name;
    PhysicalType type;
    bool nullable;
    bool text;
};

enum Col : std::size_t {
    HOST, SCAN_TIME, PATH, PARENT_PATH, NAME, EXTENSION, SIZE, ALLOCATED, MTIME, UID, GID, IS_FOLDER, HARDLINK_GROUP,
    COLUMNS
};

constexpr std::array<ColumnDef, COLUMNS> DEFS{{
    {"host", BYTE_ARRAY, false, true},
    {"scan_time", INT64, false, false},
    {"path", BYTE_ARRAY, false, true},
    {"parent_path", BYTE_ARRAY, false, true},
    {"name", BYTE_ARRAY, false, true},
    {"extension", BYTE_ARRAY, false, true},
    {"size", INT64, false, false},
    {"allocated", INT64, false, false},
    {"mtime", INT64, false, false},
    {"uid", INT32, true, false},
    {"gid", INT32, true, false},
    {"is_folder", BOOLEAN, false, false},
    {"hardlink_group", INT64, true, false},
}};

// Definition levels as runs (RLE), built as rows come: owners are all there
// or all missing, and hard-link groups are rare, so runs are long.
struct Levels {
    std::string encoded;
    std::uint8_t value = 0;
    std::uint64_t run = 0;

    // Consecutive equal levels extend the open run. A different level closes it and starts a new
    // run of 1.
    void push(std::uint8_t v) {
        if (run > 0 && v == value) {
            ++run;
            return;
        }
        close_run();
        value = v;
        run = 1;
    }
    void close_run() {
        if (run == 0) return;
        Compact c;
        // An RLE run header is the count shifted left by one, its low bit 0 marking RLE. Levels
        // need 1 bit, which rounds up to one value byte: five 1s give 0x0A 0x01.
        c.varint(run << 1);
        encoded += c.out;
        encoded += static_cast<char>(value);
        run = 0;
    }
};

struct Column {
    std::string values;   // PLAIN
    Levels levels;        // nullable columns only
    std::uint64_t present = 0;  // values written, for the boolean bit position

    void put_le(std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) values += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void put_i64(std::int64_t v) { put_le(static_cast<std::uint64_t>(v), 8); }
    void put_i32(std::int32_t v) { put_le(static_cast<std::uint32_t>(v), 4); }
    void put_bool(bool v) {
        // Booleans are bit-packed with the first value in the lowest bit. A new byte is started
        // every eight values: the tenth value sets bit 1 of the second byte.
        if (present % 8 == 0) values += '\0';
        if (v) values.back() = static_cast<char>(values.back() | (1 << (present % 8)));
        ++present;
    }
    // PLAIN byte arrays are a 4-byte little-endian length followed by the bytes. Invalid UTF-8 is
    // replaced by repair_utf8's output, because every text column is declared UTF-8 in the schema.
    void put_text(std::string_view raw) {
        if (is_valid_utf8(raw)) {
            put_le(raw.size(), 4);
            values += raw;
        } else {
            const std::string fixed = repair_utf8(raw);
            put_le(fixed.size(), 4);
            values += fixed;
        }
    }
    void clear() {
        values.clear();
        levels = {};
        present = 0;
    }
};

struct ChunkMeta {
    std::uint64_t offset = 0;
    // Both sizes include the page header, as the footer's column metadata counts it.
    std::uint64_t uncompressed = 0;  // page header included
    std::uint64_t compressed = 0;
};

struct GroupMeta {
    std::uint64_t rows = 0;
    std::array<ChunkMeta, COLUMNS> chunks{};
};

// Counts what it writes, since every page's offset goes into the footer.
// Pages larger than the writer's block go out directly, not through a copy.
struct Sink {
    BufferedWriter out;
    std::uint64_t offset = 0;

    void put(std::string_view bytes) {
        // A flush comes first so the buffered bytes go out before the large page, keeping file
        // order. The offset advances by the full size on either path.
        if (bytes.size() >= BufferedWriter::BLOCK) {
            out.flush();
            if (!out.failed())
                if (auto w = write_all(out.fd, bytes); !w) out.error = w.error();
        } else {
            out.append(bytes);
        }
        offset += bytes.size();
    }
};

using ZstdContext = std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)>;

// A group is also cut once its columns hold this much, so a page's size
// always fits the format's 32-bit fields, whatever the paths' lengths.
constexpr std::uint64_t GROUP_BYTES_LIMIT = 512u << 20;

struct TableWriter {
    Sink sink;
    const TableOptions& options;
    ZstdContext zstd{nullptr, &ZSTD_freeCCtx};
    std::array<Column, COLUMNS> columns{};
    std::uint64_t rows_in_group = 0;
    std::uint64_t rows = 0;
    std::vector<GroupMeta> groups{};
    std::string page{};
    std::string packed{};
    std::string error{};

    // Counts only the values and levels buffered for the open group. Page headers and compression
    // are not included.
    std::uint64_t group_bytes() const {
        std::uint64_t total = 0;
        for (const Column& c : columns) total += c.values.size() + c.levels.encoded.size();
        return total;
    }

    bool write_chunk(std::size_t col, ChunkMeta& meta) {
        Column& c = columns[col];
        page.clear();
        // A nullable column's page starts with its definition levels: the open run is closed
        // first, then a 4-byte little-endian length and the runs.
        if (DEFS[col].nullable) {
            c.levels.close_run();
            const std::uint64_t n = c.levels.encoded.size();
            for (int i = 0; i < 4; ++i) page += static_cast<char>((n >> (8 * i)) & 0xFF);
            page += c.levels.encoded;
        }
        page += c.values;
        std::string_view body = page;
        if (options.compression == TableCompression::Zstd) {
            packed.resize(ZSTD_compressBound(page.size()));
            // Compressed at level 3. page keeps the uncompressed bytes, because the header records
            // both sizes.
            const std::size_t n = ZSTD_compressCCtx(zstd.get(), packed.data(), packed.size(), page.data(), page.size(), 3);
            if (ZSTD_isError(n)) {
                error = std::string("zstd: ") + ZSTD_getErrorName(n);
                return false;
            }
            body = std::string_view(packed.data(), n);
        }
        // The page header's sizes are 32-bit signed fields. GROUP_BYTES_LIMIT keeps a group under
        // this limit, and this check turns any overflow into an error instead.
        if (page.size() > INT_MAX || body.size() > INT_MAX) {
            error = "a column of one row group is too large";
            return false;
        }
        Compact h;
        // PageHeader fields: type, uncompressed and compressed sizes, then the data page header
        // (field 5) with the value count and the encodings of values, definition levels and
        // repetition levels.
        h.i32(1, PAGE_DATA);
        h.i32(2, static_cast<std::int32_t>(page.size()));
        h.i32(3, static_cast<std::int32_t>(body.size()));
        h.begin(5);
        h.i32(1, static_cast<std::int32_t>(rows_in_group));
        h.i32(2, ENCODING_PLAIN);
        h.i32(3, ENCODING_RLE);
        h.i32(4, ENCODING_RLE);
        h.end();
        // Ends the PageHeader itself, which was never opened with begin().
        h.out += '\0';
        // The chunk begins at its header, so the offset is taken before either part is written.
        meta.offset = sink.offset;
        meta.uncompressed = h.out.size() + page.size();
        meta.compressed = h.out.size() + body.size();
        sink.put(h.out);
        sink.put(body);
        // Clearing the column resets its levels and bit position, so the next group starts fresh.
        c.clear();
        return !sink.out.failed();
    }

    bool end_group() {
        // An empty group writes nothing, so a table whose rows end exactly on a group boundary
        // gets no empty group at the end.
        if (rows_in_group == 0) return true;
        GroupMeta g;
        g.rows = rows_in_group;
        for (std::size_t col = 0; col < COLUMNS; ++col)
            if (!write_chunk(col, g.chunks[col])) return false;
        groups.push_back(g);
        rows_in_group = 0;
        return true;
    }

    bool row_done() {
        ++rows_in_group;
        ++rows;
        // Checked every 1,024 rows: summing the columns each row would cost
        // more than writing it.
        if (rows_in_group >= options.row_group_rows || (rows_in_group % 1024 == 0 && group_bytes() >= GROUP_BYTES_LIMIT))
            return end_group();
        return true;
    }

    void schema(Compact& f) const {
        // The schema is flat: a root element named "schema" with COLUMNS children, then one
        // element per column in DEFS order, 14 in all, which fits the short list form.
        f.list(2, Compact::STRUCT, COLUMNS + 1);
        f.begin();
        f.binary(4, "schema");
        f.i32(5, static_cast<std::int32_t>(COLUMNS));
        f.end();
        for (const ColumnDef& d : DEFS) {
            f.begin();
            f.i32(1, d.type);
            f.i32(3, d.nullable ? OPTIONAL : REQUIRED);
            f.binary(4, d.name);
            if (d.text) {
                f.i32(6, CONVERTED_UTF8);
                // The STRING logical type is an empty struct in field 1 of the union, so it is
                // opened and closed with nothing in between.
                f.begin(10);  // logicalType: STRING
                f.begin(1);
                f.end();
                f.end();
            }
            f.end();
        }
    }

    std::string footer() const {
        Compact f;
        // FileMetaData: version 1, the schema, the total row count, one RowGroup per written
        // group, and the created_by text in field 6.
        f.i32(1, 1);
        schema(f);
        f.i64(3, static_cast<std::int64_t>(rows));
        f.list(4, Compact::STRUCT, groups.size());
        const std::int32_t codec = options.compression == TableCompression::Zstd ? CODEC_ZSTD : CODEC_UNCOMPRESSED;
        for (const GroupMeta& g : groups) {
            f.begin();
            f.list(1, Compact::STRUCT, COLUMNS);
            std::uint64_t uncompressed = 0, compressed = 0;
            for (std::size_t col = 0; col < COLUMNS; ++col) {
                const ChunkMeta& m = g.chunks[col];
                uncompressed += m.uncompressed;
                compressed += m.compressed;
                f.begin();
                f.i64(2, static_cast<std::int64_t>(m.offset));
                f.begin(3);
                f.i32(1, DEFS[col].type);
                // Nullable columns list RLE as well, for their definition levels.
                if (DEFS[col].nullable) {
                    f.list(2, Compact::I32, 2);
                    f.zigzag(ENCODING_PLAIN);
                    f.zigzag(ENCODING_RLE);
                } else {
                    f.list(2, Compact::I32, 1);
                    f.zigzag(ENCODING_PLAIN);
                }
                f.list(3, Compact::BINARY, 1);
                f.bytes(DEFS[col].name);
                f.i32(4, codec);
                f.i64(5, static_cast<std::int64_t>(g.rows));
                f.i64(6, static_cast<std::int64_t>(m.uncompressed));
                f.i64(7, static_cast<std::int64_t>(m.compressed));
                f.i64(9, static_cast<std::int64_t>(m.offset));
                f.end();
                // The first end closes the column metadata (field 3) and the second closes the
                // ColumnChunk list element.
                f.end();
            }
            f.i64(2, static_cast<std::int64_t>(uncompressed));
            f.i64(3, static_cast<std::int64_t>(g.rows));
            // A group's file offset is its first column's chunk, since chunks are written in
            // column order.
            f.i64(5, static_cast<std::int64_t>(g.chunks[0].offset));
            f.i64(6, static_cast<std::int64_t>(compressed));
            f.end();
        }
        f.binary(6, "ombrel-disk");
        // Closes FileMetaData, which was also never opened with begin().
        f.out += '\0';
        return f.out;
    }
};

// One number per file (device and inode) for each of its names, by node id.
std::vector<std::pair<NodeId, std::int64_t>> hardlink_groups(const FileTree& tree) {
    std::vector<LinkedName> names = tree.linked_names;
    std::sort(names.begin(), names.end(), [](const LinkedName& a, const LinkedName& b) {
        return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    });
    std::vector<std::pair<NodeId, std::int64_t>> groups;
    groups.reserve(names.size());
    std::int64_t group = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // After sorting, names of one file are adjacent, and a new group number starts at each
        // change of device or inode. Numbers start at 1, so the pairs searched with {n, 0} in
        // put_rows always sort before their match.
        if (i == 0 || names[i].device != names[i - 1].device || names[i].inode != names[i - 1].inode) ++group;
        groups.emplace_back(names[i].node, group);
    }
    // Sorted by node id so put_rows can find a node by binary search.
    std::sort(groups.begin(), groups.end());
    return groups;
}

// The scanned root's parent folder and its own name: "/home/ann" gives
// "/home" and "ann", "/" gives "" and "/".
std::pair<std::string_view, std::string_view> split_root(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    // A path of "/" alone (trailing slashes already removed) or one with no slash becomes the
    // name, with an empty parent.
    if (slash == std::string_view::npos || path.size() == 1) return {{}, path};
    return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

void put_rows(const FileTree& tree, const ChildIndex& index, TableWriter& w) {
    // An empty tree writes no rows, and the file still gets a valid footer with zero groups.
    if (tree.node_count() == 0) return;
    const auto links = hardlink_groups(tree);
    // Owner ids are used only when a value exists for every node. Otherwise the whole column is
    // null, which gives one long run of 0 levels.
    const bool owners_uid = tree.uid.size() == tree.node_count();
    const bool owners_gid = tree.gid.size() == tree.node_count();
    // The path length of the folder last entered at each depth: a node's
    // parent path is its path cut there.
    std::vector<std::size_t> depth_len;
    char ext_buf[32];
    std::string ext_spill;
    bool ok = true;
    auto& c = w.columns;
    walk_live(tree, 0, std::string(tree.name(0)), IndexOrder{index}, PlainName{},
              [&](NodeId n, std::uint32_t depth, std::string_view path) {
        depth_len.resize(depth + 1);
        // The parent's entry is set when the parent is visited. For example, root "/home/ann"
        // stores 9 at depth 0, so its child "/home/ann/docs" gets parent path "/home/ann".
        depth_len[depth] = path.size();
        const bool folder = tree.is_dir(n);
        std::string_view parent_path, name;
        if (depth == 0) std::tie(parent_path, name) = split_root(path);
        else {
            parent_path = path.substr(0, depth_len[depth - 1]);
            name = tree.name(n);
        }
        c[HOST].put_text(w.options.host);
        c[SCAN_TIME].put_i64(w.options.scan_time);
        c[PATH].put_text(path);
        c[PARENT_PATH].put_text(parent_path);
        c[NAME].put_text(name);
        // Folders get an empty extension, not a null one, since the column is required.
        c[EXTENSION].put_text(folder ? std::string_view() : extension_into(name, ext_buf, ext_spill));
        c[SIZE].put_i64(static_cast<std::int64_t>(tree.size[n]));
        c[ALLOCATED].put_i64(static_cast<std::int64_t>(tree.allocated[n]));
        c[MTIME].put_i64(tree.modified[n]);
        // Ids past 2^31 come out negative: the column keeps the common
        // 32-bit signed type every engine reads.
        c[UID].levels.push(owners_uid);
        if (owners_uid) c[UID].put_i32(static_cast<std::int32_t>(tree.uid[n]));
        c[GID].levels.push(owners_gid);
        if (owners_gid) c[GID].put_i32(static_cast<std::int32_t>(tree.gid[n]));
        c[IS_FOLDER].put_bool(folder);
        // With links {(4,1),(7,1),(9,2)}, node 7 finds (7,1) and gets group 1, while node 8 lands
        // on (9,2) and gets a null.
        const auto link = std::lower_bound(links.begin(), links.end(), std::pair<NodeId, std::int64_t>{n, 0});
        const bool linked = link != links.end() && link->first == n;
        c[HARDLINK_GROUP].levels.push(linked);
        if (linked) c[HARDLINK_GROUP].put_i64(link->second);
        // After a failed group, ok stays false, no more rows are counted, and folders are no
        // longer entered.
        ok = ok && w.row_done();
        return folder && ok;
    });
}

}  // namespace

std::expected<TableWritten, std::string> write_parquet_table(const FileTree& tree, const ChildIndex& index,
                                                             const std::string& path, const TableOptions& options) {
    // This is checked before create_new_file, so the error leaves no file behind.
    if (options.row_group_rows == 0) return std::unexpected(std::string("a row group must hold at least one row"));
    auto fd = create_new_file(path);
    if (!fd) return std::unexpected(std::string(std::strerror(fd.error())));
    TableWriter w{.sink = Sink{BufferedWriter(fd->get())}, .options = options};
    if (options.compression == TableCompression::Zstd) w.zstd.reset(ZSTD_createCCtx());
    // Closing before unlinking matters because the write error, not the close result, is what is
    // reported.
    const auto fail = [&](std::string why) -> std::unexpected<std::string> {
        // The file was created just now, so it is ours: a cut-off table must
        // not pass for a whole one.
        (void)close_fd(std::move(*fd));
        unlink(path.c_str());
        return std::unexpected(std::move(why));
    };
    if (options.compression == TableCompression::Zstd && !w.zstd) return fail("zstd: out of memory");
    w.sink.put(MAGIC);
    put_rows(tree, index, w);
    // Writes the last partial group. A write failure here sets no error, but finish below reports
    // it.
    if (w.error.empty()) (void)w.end_group();
    if (!w.error.empty()) return fail(w.error);
    const std::string footer = w.footer();
    w.sink.put(footer);
    char len[4];
    // The file ends with the footer's length as 4 bytes little-endian, then the magic again, which
    // is how readers find the footer.
    for (int i = 0; i < 4; ++i) len[i] = static_cast<char>((footer.size() >> (8 * i)) & 0xFF);
    w.sink.put(std::string_view(len, 4));
    w.sink.put(MAGIC);
    if (auto done = w.sink.out.finish(); !done) return fail(done.error());
    // sync_and_close takes the descriptor, so on failure only the unlink is left to do.
    if (auto synced = sync_and_close(std::move(*fd)); !synced) {
        unlink(path.c_str());
        return std::unexpected(std::string(std::strerror(synced.error())));
    }
    return TableWritten{w.rows, w.groups.size()};
}
