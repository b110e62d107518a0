#include "scanner/mft/mft_reader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "model/pod_array.h"
#include "jobs/progress.h"
#include "text/utf8.h"

namespace {

constexpr std::uint32_t ATTR_STANDARD_INFORMATION = 0x10;
constexpr std::uint32_t ATTR_FILE_NAME = 0x30;
constexpr std::uint32_t ATTR_DATA = 0x80;
constexpr std::uint32_t ATTR_INDEX_ALLOCATION = 0xA0;
constexpr std::uint8_t NAMESPACE_DOS = 2;
constexpr std::uint64_t RECORD_NUMBER_MASK = (std::uint64_t{1} << 48) - 1;
constexpr std::uint64_t ROOT_RECORD = 5;

// A resident attribute's value, when it lies inside the attribute.
std::optional<std::span<const std::uint8_t>> resident_value(std::span<const std::uint8_t> a) {
    if (a[8] != 0 || a.size() < 24) return std::nullopt;
    const std::uint64_t len = le(a, 0x10, 4), off = le(a, 0x14, 2);
    if (off + len > a.size()) return std::nullopt;
    return a.subspan(off, len);
}

std::uint32_t unix_time(std::uint64_t filetime) {
    constexpr std::uint64_t EPOCH_DIFFERENCE = 11644473600ull;
    const std::uint64_t seconds = filetime / 10000000ull;
    if (seconds < EPOCH_DIFFERENCE) return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(seconds - EPOCH_DIFFERENCE, 0xFFFFFFFFull));
}

// UTF-16LE to UTF-8; an unpaired surrogate becomes U+FFFD.
void append_utf16(std::string& out, std::span<const std::uint8_t> units) {
    const std::size_t n = units.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t u = static_cast<char32_t>(le(units, 2 * i, 2));
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            const char32_t low = static_cast<char32_t>(le(units, 2 * i + 2, 2));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
}

// The reader's messages to the decoder, at most `capacity` waiting.
// Chunk buffers are mapped, not zero-filled: the read fills them right away,
// and the 8 MiB mappings fault in huge pages where the kernel allows.
using ChunkBuffer = PodArray<std::uint8_t>;

struct Chunk {
    std::uint64_t first_record;
    ChunkBuffer buffer;
};

class ChunkChannel {
public:
    explicit ChunkChannel(std::size_t capacity) : capacity_(capacity) {}

    // Blocks while full; returns the seconds spent waiting.
    double send(Chunk chunk) {
        std::unique_lock lock(mutex_);
        const auto start = std::chrono::steady_clock::now();
        room_.wait(lock, [&] { return queue_.size() < capacity_; });
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        queue_.push_back(std::move(chunk));
        ready_.notify_one();
        return waited;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_one();
    }
    std::optional<Chunk> receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
        if (queue_.empty()) return std::nullopt;
        Chunk c = std::move(queue_.front());
        queue_.pop_front();
        room_.notify_one();
        return c;
    }
    // Buffers travel back for reuse; taking one never waits.
    void give_back(ChunkBuffer buffer) {
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(buffer));
    }
    ChunkBuffer take_spare() {
        std::lock_guard lock(mutex_);
        if (spare_.empty()) return {};
        ChunkBuffer b = std::move(spare_.back());
        spare_.pop_back();
        return b;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<Chunk> queue_;
    std::vector<ChunkBuffer> spare_;
    std::size_t capacity_;
    bool closed_ = false;
};

}  // namespace

void decode_record(std::span<std::uint8_t> record, std::uint64_t r, const RecordBitmap& bitmap, MftEntries& entries) {
    if (!apply_fixups(record)) return;
    const std::span<const std::uint8_t> rec = record;
    if (rec.size() < 0x28) return;
    const std::uint64_t flags = le(rec, 0x16, 2);
    if (!(flags & 0x0001)) return;
    // A base record's reference to its base is all zeros; an extension
    // record's names its base with a sequence number, which is never 0. So
    // the extensions of $MFT itself (record 0, whose attribute list can move
    // its name and data pieces out) are told apart by the whole field, not by
    // the record number alone.
    const std::uint64_t base_reference = le(rec, 0x20, 8);
    const bool extension = base_reference != 0;
    const std::uint64_t owner = extension ? base_reference & RECORD_NUMBER_MASK : r;
    if (!bitmap.test(owner)) return;
    const std::uint32_t slot = bitmap.rank(owner);
    // An extension record can come before its base record's chunk.
    if (slot >= entries.slots()) entries.grow(std::size_t{slot} + 1);
    if ((flags & 0x0002) && !extension) entries.is_folder[slot] = 1;

    for_each_attribute(rec, [&](const AttributeView& a) {
        const auto& b = a.bytes;
        switch (a.type) {
            case ATTR_STANDARD_INFORMATION: {
                const auto v = resident_value(b);
                if (v && v->size() > 15) entries.modified[slot] = unix_time(le(*v, 8, 8));
                break;
            }
            case ATTR_DATA: {
                if (b[9] != 0) break;  // a named (alternate) stream
                if (b[8] == 0) {
                    if (b.size() >= 0x18) entries.size[slot] = le(b, 0x10, 4);
                    break;
                }
                if (b.size() < 0x40 || le(b, 0x10, 8) != 0) break;  // later pieces change nothing
                entries.size[slot] = le(b, 0x30, 8);
                entries.allocated[slot] = (b.size() >= 72 && b[0x22] != 0) ? le(b, 0x40, 8) : le(b, 0x28, 8);
                break;
            }
            case ATTR_INDEX_ALLOCATION: {
                // A folder's own space on disk: the clusters of its file-name
                // index ("$I30", a folder's only one), from the first piece,
                // which carries the sizes. A small index lies in the record
                // itself and takes none.
                if (b[8] == 0 || b.size() < 0x40 || le(b, 0x10, 8) != 0) break;
                const std::size_t name_at = le(b, 0x0A, 2);
                if (b[9] != 4 || name_at + 8 > b.size()) break;
                static constexpr std::uint8_t I30[] = {'$', 0, 'I', 0, '3', 0, '0', 0};
                if (!std::equal(std::begin(I30), std::end(I30), b.begin() + static_cast<std::ptrdiff_t>(name_at))) break;
                entries.allocated[slot] = le(b, 0x28, 8);
                break;
            }
            case ATTR_FILE_NAME: {
                const auto v = resident_value(b);
                if (!v || v->size() <= 65) break;
                const std::size_t units = (*v)[0x40];
                const std::uint8_t space = (*v)[0x41];
                if (0x42 + 2 * units > v->size()) break;
                const bool has_name = entries.has_name(slot);
                if (has_name && space == NAMESPACE_DOS) break;
                // Offsets are 32-bit: a pool that would outgrow them takes no more.
                if (entries.names.size() + 3 * units > 0xFFFFFFFFull) break;
                const auto offset = static_cast<std::uint32_t>(entries.names.size());
                append_utf16(entries.names, v->subspan(0x42, 2 * units));
                const auto len = static_cast<std::uint32_t>(entries.names.size() - offset);
                const auto parent = static_cast<std::uint32_t>(le(*v, 0, 4));
                if (!has_name || entries.name_kind[slot] == NAMESPACE_DOS + 1) {
                    entries.parent[slot] = parent;
                    entries.name_offset[slot] = offset;
                    entries.name_len[slot] = len;
                    entries.name_kind[slot] = static_cast<std::uint8_t>(space + 1);
                } else {
                    entries.extra_names.push_back({slot, parent, offset, len});
                }
                break;
            }
            default: break;
        }
    });
}

MftResult<MftEntries> read_and_decode(int fd, const MftLayout& layout, JobProgress& progress, MftTimings* timings,
                                      const std::function<void(const MftEntries&)>& after_chunk) {
    const auto started = std::chrono::steady_clock::now();
    const std::uint32_t rs = layout.geometry.record_size;
    // Slots and names grow with the records actually read, never from what
    // the volume claims: a damaged bitmap or run list can claim billions.
    MftEntries entries(0);
    ChunkChannel channel(3);
    MftResult<void> reader_result;
    bool cancelled = false;
    double reader_blocked = 0;
    std::jthread reader([&] {
        for (const ReadChunk& c : layout.plan) {
            if (progress.cancel.load(std::memory_order_relaxed)) {
                reader_result = std::unexpected(MftError{"cancelled", 0});
                cancelled = true;
                break;
            }
            ChunkBuffer buffer = channel.take_spare();
            buffer.truncate(0);
            buffer.grow_uninitialized(c.count * rs);
            const std::span<std::uint8_t> into(buffer.data(), buffer.size());
            if (auto r = c.pieces.empty() ? read_at(fd, c.offset, into) : read_pieces(fd, c.pieces, into); !r) {
                reader_result = std::unexpected(r.error());
                break;
            }
            reader_blocked += channel.send(Chunk{c.first_record, std::move(buffer)});
        }
        channel.close();
    });

    double idle = 0;
    std::uint64_t done = 0;
    for (;;) {
        const auto waiting = std::chrono::steady_clock::now();
        std::optional<Chunk> chunk = channel.receive();
        idle += std::chrono::duration<double>(std::chrono::steady_clock::now() - waiting).count();
        if (!chunk) break;
        const std::size_t count = chunk->buffer.size() / rs;
        const std::uint64_t after = chunk->first_record + count;
        entries.grow(after >= layout.bitmap.record_count ? layout.bitmap.set_bits : layout.bitmap.rank(after));
        // Names average well under 32 UTF-8 bytes; reserving ahead spares the
        // pool most of its copies as it grows.
        if (entries.names.capacity() < entries.names.size() + count * 32)
            entries.names.reserve(std::max(entries.names.capacity() * 2, entries.names.size() + count * 32));
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint64_t r = chunk->first_record + k;
            if (layout.bitmap.test(r))
                decode_record(std::span(chunk->buffer.data() + k * rs, rs), r, layout.bitmap, entries);
        }
        done += count;
        progress.done.store(done, std::memory_order_relaxed);
        channel.give_back(std::move(chunk->buffer));
        if (after_chunk) after_chunk(entries);
    }
    reader.join();
    if (timings) {
        timings->decode_idle_seconds = idle;
        timings->reader_blocked_seconds = reader_blocked;
        timings->total_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    if (cancelled && progress.keep_partial.load()) {
        entries.cut_short = true;
        return entries;
    }
    if (!reader_result) return std::unexpected(reader_result.error());
    return entries;
}

namespace {

// The path of a folder of the tree below its root, as the exclude rules see
// it: names joined by "/", "" for the root. Built once per folder, and only
// when a rule looks at whole paths.
std::string path_below_root(const FileTree& tree, NodeId folder) {
    std::vector<std::string_view> names;
    for (NodeId n = folder; tree.parent[n] != NO_NODE; n = tree.parent[n]) names.push_back(tree.name(n));
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty()) path += '/';
        path.append(*it);
    }
    return path;
}

}  // namespace

MftResult<FileTree> assemble_tree(const MftEntries& entries, const RecordBitmap& bitmap, const std::string& root_name,
                                  JobProgress& progress, const ExcludeRules* exclude) {
    if (exclude && exclude->empty()) exclude = nullptr;
    FileTree tree;
    const std::size_t slots = entries.slots();
    // A record past the slots read was never decoded: it has no name.
    const auto slot_of = [&](std::uint64_t record) -> std::uint32_t {
        if (!bitmap.test(record)) return 0xFFFFFFFFu;
        const std::uint32_t s = bitmap.rank(record);
        return s < slots ? s : 0xFFFFFFFFu;
    };
    const std::uint32_t root = slot_of(ROOT_RECORD);
    if (root == 0xFFFFFFFFu) return tree;
    const auto has_name = [&](std::size_t s) { return entries.has_name(s); };
    // Parent slot of every named slot whose parent record is in use.
    constexpr std::uint32_t NONE = 0xFFFFFFFFu;
    std::vector<std::uint32_t> parent_slot(slots, NONE);
    std::vector<std::uint32_t> offsets(slots + 1, 0);
    for (std::size_t s = 0; s < slots; ++s) {
        if (s == root || !has_name(s)) continue;
        parent_slot[s] = slot_of(entries.parent[s]);
        if (parent_slot[s] == NONE) continue;
        ++offsets[parent_slot[s] + 1];
    }
    for (std::size_t s = 0; s < slots; ++s) offsets[s + 1] += offsets[s];
    std::vector<std::uint32_t> children(offsets[slots]);
    {
        std::vector<std::uint32_t> next(offsets.begin(), offsets.end() - 1);
        for (std::size_t s = 0; s < slots; ++s)
            if (parent_slot[s] != NONE) children[next[parent_slot[s]]++] = static_cast<std::uint32_t>(s);
    }

    std::vector<NodeId> node_of(slots, NO_NODE);
    node_of[root] = tree.push_node(NO_NODE, root_name, 0, entries.allocated[root], 0, NODE_DIR);
    // Folders' totals are sums of what the records claim: each size is
    // 64 bits, and a damaged or forged volume can claim any, so the sums are
    // held within what a total can hold or the volume is refused.
    constexpr std::uint64_t MAX_TOTAL = std::numeric_limits<std::int64_t>::max();
    std::uint64_t bytes = 0, allocated = entries.allocated[root];
    std::vector<std::uint32_t> queue{root};  // first in, first out: read from `head`
    queue.reserve(slots);
    std::string parent_path;
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::uint32_t s = queue[head];
        const NodeId node = node_of[s];
        if (exclude && exclude->any_whole_path) parent_path = path_below_root(tree, node);
        for (std::uint32_t k = offsets[s]; k < offsets[s + 1]; ++k) {
            const std::uint32_t c = children[k];
            const std::string_view name = entries.name(entries.name_offset[c], entries.name_len[c]);
            if (exclude && is_excluded(*exclude, parent_path, name, entries.is_folder[c])) {
                // Listed where it is, never counted; a folder's subtree is not assembled.
                const std::uint8_t flags = entries.is_folder[c] ? NODE_DIR | NODE_EXCLUDED : NODE_EXCLUDED;
                node_of[c] = tree.push_node(node, name, 0, 0, entries.modified[c], flags);
                continue;
            }
            if (entries.is_folder[c]) {
                if (entries.allocated[c] > MAX_TOTAL - allocated)
                    return std::unexpected(MftError{"file sizes that add up to more than 2^63 - 1 bytes", 0});
                node_of[c] = tree.push_node(node, name, 0, entries.allocated[c], entries.modified[c], NODE_DIR);
                if (node_of[c] != NO_NODE) {
                    queue.push_back(c);
                    allocated += entries.allocated[c];
                }
            } else {
                if (entries.size[c] > MAX_TOTAL - bytes || entries.allocated[c] > MAX_TOTAL - allocated)
                    return std::unexpected(MftError{"file sizes that add up to more than 2^63 - 1 bytes", 0});
                node_of[c] = tree.push_node(node, name, entries.size[c], entries.allocated[c], entries.modified[c], 0);
                if (node_of[c] != NO_NODE) {
                    bytes += entries.size[c];
                    allocated += entries.allocated[c];
                }
            }
        }
    }
    std::vector<std::uint8_t> linked(slots, 0);  // slots whose primary name is in linked_names
    for (const MftEntries::ExtraName& x : entries.extra_names) {
        const std::uint32_t parent_slot_of_name = slot_of(x.parent);
        if (entries.is_folder[x.slot] || !has_name(x.slot) || parent_slot_of_name == NONE) continue;
        // Only a folder holds names: one whose parent record is a file is dropped.
        const NodeId parent = node_of[parent_slot_of_name];
        if (parent == NO_NODE || !entries.is_folder[parent_slot_of_name] || (tree.flags[parent] & NODE_EXCLUDED)) continue;
        const std::string_view name = entries.name(x.name_offset, x.name_len);
        if (exclude && is_excluded(*exclude, exclude->any_whole_path ? path_below_root(tree, parent) : std::string(),
                                   name, false)) {
            tree.push_node(parent, name, 0, 0, entries.modified[x.slot], NODE_EXCLUDED);
            continue;
        }
        const NodeId further = tree.push_node(parent, name, entries.size[x.slot], entries.allocated[x.slot],
                                              entries.modified[x.slot], NODE_HARDLINK);
        if (further == NO_NODE) continue;
        // A file's record number is its identity on the volume.
        tree.linked_names.push_back({further, 0, x.slot});
        const NodeId primary = node_of[x.slot];
        if (primary != NO_NODE && !(tree.flags[primary] & NODE_EXCLUDED) && !linked[x.slot]) {
            linked[x.slot] = 1;
            tree.linked_names.push_back({primary, 0, x.slot});
        }
    }
    progress.bytes.store(bytes, std::memory_order_relaxed);
    return tree;
}
