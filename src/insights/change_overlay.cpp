#include "insights/change_overlay.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <thread>

#include <sys/mman.h>

namespace {

// The tables below are read at random, far beyond what the TLB covers with
// small pages; where the system offers huge pages on request, ask for them.
template <typename T, typename A>
void advise_huge(std::vector<T, A>& v) {
    constexpr std::uintptr_t HUGE_PAGE = 2u << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(v.data()) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(v.data() + v.capacity())) & ~(HUGE_PAGE - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// `n` copies of `value` in new memory, on huge pages where offered: every
// page's first touch is a fault, and in a virtual machine a dear one.
template <typename T, typename A>
void fresh(std::vector<T, A>& v, std::size_t n, const T& value) {
    v = std::vector<T, A>();
    v.reserve(n);
    advise_huge(v);
    v.assign(n, value);
}

// Leaves what `resize` adds unwritten, so room two threads fill side by
// side costs no memory until it is used.
template <typename T>
struct Unwritten : std::allocator<T> {
    Unwritten() = default;
    template <typename U>
    Unwritten(const Unwritten<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

constexpr const char* CANCELLED = "Cancelled";
constexpr const char* OUT_OF_MEMORY = "Not enough memory for the changes";
constexpr const char* TOO_LARGE = "Sizes that add up to more than 2^63 - 1 bytes";
constexpr std::uint32_t NONE = 0xFFFFFFFFu;
// How many nodes pass between two looks at `cancel`.
constexpr std::size_t CHECK_EVERY = 1u << 16;

// The keys of the rows, and every folder above them, as a trie held in one
// hash table: an entry is one path, linked to the entry of the folder above,
// so a node of the tree matches an entry when its parent matched the entry's
// parent and its name equals the entry's last component. The tree is then
// read once in id order (parents before children), with no path built and no
// search among siblings, which a folder of a million files would make
// quadratic. A path's hash is its folder's hash stepped by its last name, so
// a key's prefixes all hash in one pass over its bytes.
struct KeyTrie {
    struct Entry {
        std::uint64_t hash;
        const char* key;         // the path is key[0, len), inside a row's key
        std::uint32_t len;
        std::uint32_t parent;    // entry of the folder above; NONE for the root
        std::uint32_t node;      // the live folder that matched, or NONE
        std::uint32_t row;       // the row keyed exactly by this path, or NONE
    };
    std::vector<Entry, Unwritten<Entry>> entries;
    // Per entry: whether a row keyed directly below it may be a file that is
    // there now, so the files of a folder without one are not looked up.
    std::vector<std::uint8_t> files_below;
    // A bit per hash of such a row's key: the table is far larger than the
    // caches, and this says of most files that they are not in it without a
    // look.
    std::vector<std::uint64_t> file_bits;
    unsigned file_shift = 58;

    void size_file_bits(std::size_t rows) {
        const std::size_t bits = std::bit_ceil(std::max<std::size_t>(rows * 16, 4096));
        fresh(file_bits, bits / 64, std::uint64_t{0});
        file_shift = 64 - static_cast<unsigned>(std::countr_zero(bits));
    }
    void mark_file(std::uint64_t h) {
        const std::uint64_t b = h >> file_shift;
        std::atomic_ref<std::uint64_t>(file_bits[b / 64])
            .fetch_or(std::uint64_t{1} << (b % 64), std::memory_order_relaxed);
    }
    bool may_be_file(std::uint64_t h) const {
        const std::uint64_t b = h >> file_shift;
        return (file_bits[b / 64] >> (b % 64)) & 1;
    }
    const std::uint64_t* file_word(std::uint64_t h) const { return &file_bits[(h >> file_shift) / 64]; }
    // Entry index + 1 in the low half (0 = empty), the hash's high bits above,
    // so most probes that miss never read an entry.
    std::vector<std::uint64_t> slots;
    std::uint64_t mask = 0;

    static constexpr std::uint64_t HIGH = 0xFFFFFFFF00000000ull;
    static constexpr std::uint64_t ROOT_HASH = 0;

    // Only the folder's high half goes in: that is what a matched folder keeps
    // of its hash in the tree pass, next to its entry.
    // Names are hashed eight bytes at a time, inline: every file of a
    // matched folder is hashed, and a key's every component.
    static std::uint64_t step(std::uint64_t folder, std::string_view name) {
        constexpr std::uint64_t K = 0xBF58476D1CE4E5B9ull;
        const auto mix = [](std::uint64_t h, std::uint64_t v) {
            h = (h ^ v) * K;
            return h ^ (h >> 29);
        };
        const auto load = [](const char* p, auto width) {
            decltype(width) v;
            std::memcpy(&v, p, sizeof v);
            return std::uint64_t{v};
        };
        const char* p = name.data();
        const std::size_t n = name.size();
        std::uint64_t h = mix((folder >> 32) * 0x9E3779B97F4A7C15ull, n);
        if (n >= 8) {
            for (std::size_t i = 0; i + 8 <= n; i += 8) h = mix(h, load(p + i, std::uint64_t{}));
            if (n % 8 != 0) h = mix(h, load(p + n - 8, std::uint64_t{}));  // the tail, overlapping
        } else if (n >= 4) {
            h = mix(h, load(p, std::uint32_t{}) | load(p + n - 4, std::uint32_t{}) << 32);
        } else if (n > 0) {
            const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
            h = mix(h, byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16);
        }
        h ^= h >> 31;
        h *= 0x94D049BB133111EBull;
        return h ^ (h >> 32);
    }

    // Where entry `e`'s last component starts in its key.
    std::uint32_t name_start(std::uint32_t e) const { return e == 0 ? 0 : entries[e].len + 1; }

    // The entry a probe for `h` meets first, for prefetching; NONE if empty.
    std::uint32_t first_candidate(std::uint64_t h) const {
        const std::uint64_t s = load(h & mask);
        return s != 0 && (s & HIGH) == (h & HIGH) ? static_cast<std::uint32_t>(s) - 1 : NONE;
    }

    // The entry of `name` under entry `parent`.
    std::uint32_t find(std::uint32_t parent, std::string_view name, std::uint64_t h) const {
        for (std::uint64_t i = h & mask;; i = (i + 1) & mask) {
            const std::uint64_t s = slots[i];
            if (s == 0) return NONE;
            if ((s & HIGH) != (h & HIGH)) continue;
            const Entry& en = entries[static_cast<std::uint32_t>(s) - 1];
            if (en.hash == h && en.parent == parent && en.len - name_start(parent) == name.size() &&
                std::string_view(en.key + en.len - name.size(), name.size()) == name)
                return static_cast<std::uint32_t>(s) - 1;
        }
    }

    // The entry of the path `key` (not the root), NONE if absent.
    std::uint32_t find_path(std::string_view key, std::uint64_t h) const {
        for (std::uint64_t i = h & mask;; i = (i + 1) & mask) {
            const std::uint64_t s = load(i);
            if (s == 0) return NONE;
            if ((s & HIGH) != (h & HIGH)) continue;
            const Entry& en = entries[static_cast<std::uint32_t>(s) - 1];
            if (en.hash == h && en.len == key.size() && std::string_view(en.key, en.len) == key)
                return static_cast<std::uint32_t>(s) - 1;
        }
    }

    // Slots are read this way while the table is built on two threads: an
    // entry is written before its slot, so the slot's reader sees it whole.
    std::uint64_t load(std::uint64_t i) const {
        return std::atomic_ref<const std::uint64_t>(slots[i]).load(std::memory_order_acquire);
    }

    void place(std::uint32_t e) {
        const std::uint64_t h = entries[e].hash;
        std::uint64_t i = h & mask;
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = (h & HIGH) | (std::uint64_t{e} + 1);
    }

    void rehash(std::size_t cap) {
        fresh(slots, cap, std::uint64_t{0});
        mask = cap - 1;
        for (std::uint32_t e = 1; e < entries.size(); ++e)
            if (entries[e].parent != NONE) place(e);
    }

    // Adds a path known to be absent. The table stays at most two thirds full.
    std::uint32_t append(std::uint64_t h, std::string_view key, std::uint32_t parent) {
        if ((entries.size() + 1) * 3 > slots.size() * 2) rehash(std::max<std::size_t>(64, slots.size() * 2));
        const auto e = static_cast<std::uint32_t>(entries.size());
        entries.push_back({h, key.data(), static_cast<std::uint32_t>(key.size()), parent, NONE, NONE});
        files_below.push_back(0);
        place(e);
        return e;
    }

    // Adds a path while another thread may add paths too, in room `e` taken
    // for it: the slot is claimed by compare-and-swap, and if the other thread
    // added the same path first, that entry is used and `e` left a hole
    // (parent NONE) that nothing reaches.
    std::uint32_t append_shared(std::uint32_t e, std::uint64_t h, std::string_view key, std::uint32_t parent) {
        entries[e] = {h, key.data(), static_cast<std::uint32_t>(key.size()), parent, NONE, NONE};
        const std::uint64_t mine = (h & HIGH) | (std::uint64_t{e} + 1);
        for (std::uint64_t i = h & mask;; i = (i + 1) & mask) {
            std::atomic_ref<std::uint64_t> slot(slots[i]);
            std::uint64_t s = slot.load(std::memory_order_acquire);
            while (s == 0)
                if (slot.compare_exchange_weak(s, mine, std::memory_order_release, std::memory_order_acquire)) return e;
            if ((s & HIGH) != (h & HIGH)) continue;
            const Entry& en = entries[static_cast<std::uint32_t>(s) - 1];
            if (en.hash == h && en.len == key.size() && std::string_view(en.key, en.len) == key) {
                entries[e].parent = NONE;
                return static_cast<std::uint32_t>(s) - 1;
            }
        }
    }

    // The lowest row keyed by entry `e`'s path wins, whichever thread gets there first.
    void claim(std::uint32_t e, std::uint32_t row) {
        std::atomic_ref<std::uint32_t> r(entries[e].row);
        for (std::uint32_t now = r.load(std::memory_order_relaxed);
             row < now && !r.compare_exchange_weak(now, row, std::memory_order_relaxed);) {
        }
    }
};

// A row's key and its folders go in deepest first, up to the first one
// already there: the folders above it are there too, so most rows cost one or
// two probes rather than one per component. Rows go in several at a time:
// all their keys are hashed and their first probes fetched before the first
// goes in, so the memory waits overlap (a million rows are several million
// probes of a table far larger than the caches).
// With `room`, another thread adds rows too: entries go in the room
// already there, taken a block at a time so the threads seldom touch the
// same counter, and the rows stop, at the one returned, when it runs out
// (the table cannot grow under two threads). CANCELLED_AT when cancelled.
// Without it the table grows as needed; then a removed row whose folders go
// deeper than any folder of the tree (`deep->depth`) has only its folders
// down to that depth put in, and is listed in `deep->rows` with the deepest:
// what lies below cannot be there now, and a snapshot whose keys hold
// millions of folders must not make a table of them.
struct SharedRoom {
    std::atomic<std::uint32_t> next;
    std::uint32_t limit;
};
struct Room {
    SharedRoom* shared;
    std::uint32_t at = 0, end = 0;  // this thread's block, what is left of it
};
struct CutRow {
    std::uint32_t row;
    std::uint32_t entry;  // the deepest of its folders put in
};
struct DeepRows {
    std::uint32_t depth = std::numeric_limits<std::uint32_t>::max();  // of the tree's deepest folder
    std::vector<CutRow> rows;
};
constexpr std::size_t CANCELLED_AT = std::numeric_limits<std::size_t>::max();

std::size_t insert_rows(KeyTrie& trie, const std::vector<DiffRow>& rows, std::size_t lo, std::size_t hi,
                        Room* room, DeepRows* deep, const JobProgress& progress) {
    constexpr std::size_t LANES = 64;
    struct Lane {
        std::vector<std::uint64_t> hashes;  // of each prefix, the key last
        std::vector<std::uint32_t> ends;    // where each prefix ends
        std::uint32_t candidates[2];        // the key's and its folder's first probes
    };
    std::vector<Lane> lanes(LANES);
    const auto tail = [](const Lane& lane, std::size_t back) { return lane.hashes.size() - 1 - back; };
    for (std::size_t first = lo; first < hi; first += LANES) {
        if (progress.cancel.load(std::memory_order_relaxed)) return CANCELLED_AT;
        const std::size_t batch = std::min(LANES, hi - first);
        for (std::size_t l = 0; l < batch; ++l) {
            if (first + LANES + l < hi) __builtin_prefetch(rows[first + LANES + l].path.data());
            Lane& lane = lanes[l];
            const std::string_view key = rows[first + l].path;
            lane.hashes.clear();
            lane.ends.clear();
            std::uint64_t h = KeyTrie::ROOT_HASH;
            for (std::size_t start = 0;;) {
                std::size_t slash = key.find('/', start);
                if (slash == std::string_view::npos) slash = key.size();
                h = KeyTrie::step(h, key.substr(start, slash - start));
                lane.hashes.push_back(h);
                lane.ends.push_back(static_cast<std::uint32_t>(slash));
                if (slash == key.size()) break;
                start = slash + 1;
            }
            for (std::size_t back = 0; back < 2 && back < lane.hashes.size(); ++back)
                __builtin_prefetch(&trie.slots[lane.hashes[tail(lane, back)] & trie.mask]);
        }
        for (std::size_t l = 0; l < batch; ++l) {
            Lane& lane = lanes[l];
            for (std::size_t back = 0; back < 2; ++back) {
                lane.candidates[back] =
                    back < lane.hashes.size() ? trie.first_candidate(lane.hashes[tail(lane, back)]) : NONE;
                if (lane.candidates[back] != NONE) __builtin_prefetch(&trie.entries[lane.candidates[back]]);
            }
        }
        for (std::size_t l = 0; l < batch; ++l)
            for (const std::uint32_t c : lanes[l].candidates)
                if (c != NONE)  // the whole path: a match compares all of it
                    for (std::uint32_t at = 0; at < trie.entries[c].len; at += 64)
                        __builtin_prefetch(trie.entries[c].key + at);
        for (std::size_t l = 0; l < batch; ++l) {
            const Lane& lane = lanes[l];
            const std::string_view key = rows[first + l].path;
            const bool removed = rows[first + l].change == Change::Removed;
            // The key's prefixes to put in: all of them, the key last, or its folders down to the cut.
            std::size_t want = lane.hashes.size();
            const bool cut = deep && removed && want - 1 > deep->depth;
            if (cut) want = deep->depth;
            std::size_t have = want;
            std::uint32_t e = NONE;
            for (; have != 0; --have)
                if ((e = trie.find_path(key.substr(0, lane.ends[have - 1]), lane.hashes[have - 1])) != NONE) break;
            if (have == 0) e = 0;
            for (; have < want; ++have) {
                const std::string_view path = key.substr(0, lane.ends[have]);
                if (room == nullptr) {
                    e = trie.append(lane.hashes[have], path, e);
                    continue;
                }
                if (room->at == room->end) {
                    constexpr std::uint32_t BLOCK = 1024;
                    const std::uint32_t got = room->shared->next.fetch_add(BLOCK, std::memory_order_relaxed);
                    if (got >= room->shared->limit) return first + l;
                    room->at = got;
                    room->end = static_cast<std::uint32_t>(
                        std::min<std::uint64_t>(std::uint64_t{got} + BLOCK, room->shared->limit));
                }
                e = trie.append_shared(room->at++, lane.hashes[have], path, e);
            }
            if (cut) {
                deep->rows.push_back({static_cast<std::uint32_t>(first + l), e});
                continue;
            }
            trie.claim(e, static_cast<std::uint32_t>(first + l));
            if (!removed) {
                std::atomic_ref<std::uint8_t>(trie.files_below[trie.entries[e].parent])
                    .store(1, std::memory_order_relaxed);
                trie.mark_file(lane.hashes.back());
            }
        }
    }
    return hi;
}

// Two threads take the rows a share at a time into room for two entries a
// row, in a table sized for that; the second does `first` before it starts.
// Should the rows need more room, the rest go in on one thread afterwards,
// the table growing as they do, removed rows cut at `deep.depth`, which
// `first` sets.
template <typename First, typename Guard>
bool build_trie(KeyTrie& trie, const std::vector<DiffRow>& rows, const JobProgress& progress, First first,
                Guard guard, DeepRows& deep) {
    trie.entries.reserve(rows.size() * 2 + 1);
    advise_huge(trie.entries);
    trie.entries.push_back({KeyTrie::ROOT_HASH, "", 0, NONE, 0, NONE});  // the root: the empty path
    trie.files_below.push_back(0);
    trie.size_file_bits(rows.size());
    trie.rehash(std::bit_ceil(rows.size() * 3 + 64));
    SharedRoom shared{1, static_cast<std::uint32_t>(std::min(trie.entries.capacity(), trie.slots.size() * 2 / 3))};
    trie.entries.resize(shared.limit);
    fresh(trie.files_below, shared.limit, std::uint8_t{0});
    constexpr std::size_t SHARE = 4096;
    std::atomic<std::size_t> next_row = 0;
    struct Left {
        std::size_t from = 0, to = 0;  // the rows a thread left when the room ran out
        bool cancelled = false;
    };
    const auto take = [&](Left& left, Room& room) {
        for (;;) {
            const std::size_t lo = next_row.fetch_add(SHARE, std::memory_order_relaxed);
            if (lo >= rows.size()) return;
            const std::size_t hi = std::min(lo + SHARE, rows.size());
            const std::size_t stop = insert_rows(trie, rows, lo, hi, &room, nullptr, progress);
            if (stop == hi) continue;
            if (stop == CANCELLED_AT) left.cancelled = true;
            else left = {stop, hi, false};
            return;
        }
    };
    Left mine, helpers;
    Room my_room{&shared}, helpers_room{&shared};
    {
        std::jthread helper([&] {
            guard([&] {
                first();
                take(helpers, helpers_room);
            });
        });
        take(mine, my_room);
    }
    if (mine.cancelled || helpers.cancelled) return false;
    trie.entries.resize(std::min(shared.next.load(), shared.limit));
    trie.files_below.resize(trie.entries.size());
    // What is left of the blocks are holes too.
    for (const Room& room : {my_room, helpers_room})
        for (std::uint32_t e = room.at; e < room.end; ++e) trie.entries[e] = {0, "", 0, NONE, NONE, NONE};
    return insert_rows(trie, rows, mine.from, mine.to, nullptr, &deep, progress) != CANCELLED_AT &&
           insert_rows(trie, rows, helpers.from, helpers.to, nullptr, &deep, progress) != CANCELLED_AT &&
           insert_rows(trie, rows, std::min(next_row.load(), rows.size()), rows.size(), nullptr, &deep, progress) !=
               CANCELLED_AT;
}

// Adds `bytes` to a sum of sizes; a sum that no longer fits sets `wrapped`.
void add_bytes(std::uint64_t& to, std::uint64_t bytes, bool& wrapped) { wrapped |= __builtin_add_overflow(to, bytes, &to); }

void add(FolderChange& to, const FolderChange& from, bool& wrapped) {
    add_bytes(to.added_bytes, from.added_bytes, wrapped);
    add_bytes(to.removed_bytes, from.removed_bytes, wrapped);
    to.added += from.added;
    to.removed += from.removed;
    to.modified += from.modified;
}

// Nodes numbered by their rank among those whose bit is set: `before` holds,
// per word of `bits`, how many are set in the words before it.
struct Ranks {
    std::vector<std::uint64_t> bits;
    std::vector<std::uint32_t> before;

    explicit Ranks(std::size_t count) { fresh(bits, (count + 63) / 64, std::uint64_t{0}); }
    void set(NodeId n) { bits[n / 64] |= std::uint64_t{1} << (n % 64); }
    bool has(NodeId n) const { return (bits[n / 64] >> (n % 64)) & 1; }
    // Counts the bits once they are all set; returns how many there are.
    std::size_t count() {
        fresh(before, bits.size(), std::uint32_t{0});
        std::size_t set = 0;
        for (std::size_t w = 0; w < bits.size(); ++w) {
            before[w] = static_cast<std::uint32_t>(set);
            set += static_cast<std::size_t>(std::popcount(bits[w]));
        }
        return set;
    }
    std::size_t rank(NodeId n) const {
        const std::uint64_t below = (std::uint64_t{1} << (n % 64)) - 1;
        return before[n / 64] + static_cast<std::size_t>(std::popcount(bits[n / 64] & below));
    }
    template <typename F>
    void for_each(F f) const {
        for (std::size_t w = 0; w < bits.size(); ++w)
            for (std::uint64_t b = bits[w]; b != 0; b &= b - 1)
                f(static_cast<NodeId>(w * 64 + static_cast<unsigned>(std::countr_zero(b))));
    }
};

bool cancelled(const JobProgress& progress) { return progress.cancel.load(std::memory_order_relaxed); }

}  // namespace

std::int64_t clamp_delta(__int128 d) {
    constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    return d < lo ? lo : d > hi ? hi : static_cast<std::int64_t>(d);
}

std::int64_t modified_bytes(const FolderChange& change, std::int64_t net) {
    return clamp_delta(static_cast<__int128>(net) - change.added_bytes + change.removed_bytes);
}

const FolderChange* ChangeOverlay::folder(NodeId id) const {
    const auto it = std::lower_bound(changed_folders.begin(), changed_folders.end(), id);
    if (it == changed_folders.end() || *it != id) return nullptr;
    return &folder_changes[static_cast<std::size_t>(it - changed_folders.begin())];
}

std::uint64_t ChangeOverlay::memory_bytes() const {
    return delta.capacity() * sizeof(std::int64_t) + change.capacity() * sizeof(NodeChange) +
           changed_folders.capacity() * sizeof(NodeId) + folder_changes.capacity() * sizeof(FolderChange);
}

namespace {

struct ChangedFile {
    NodeId node;
    std::uint32_t row;
};

// What the phases of one overlay share. The tables come and go at set points
// (see overlay_of): the peak is the trie with the per-node tables of the tree
// pass, and the deltas are made only once the trie is gone.
struct OverlayWork {
    const FileTree& tree;
    const std::vector<DiffRow>& rows;
    JobProgress& progress;
    std::size_t count;  // the tree's nodes
    ChangeOverlay overlay{};

    // A helper thread that runs out of memory stops both.
    std::atomic<bool> stopped = false, out_of_memory = false;

    // What the tree pass keeps of a folder is held by its number, its rank
    // among the folders (the root, folder or not, is 0): a table of the
    // folders is a tenth of one of every node, and stays in the caches.
    std::vector<NodeId> folder_ids{};
    std::optional<Ranks> folder_numbers{};
    std::vector<std::uint64_t> folder_value{};  // per folder number
    std::vector<Change> kinds{};  // the rows' changes, packed for the passes over them
    KeyTrie trie{};
    DeepRows deep{};
    // Every folder with a lower id is done.
    std::atomic<std::size_t> folders_below = 1;
    // The file chunks not yet taken: the next from the bottom in the high
    // half, one past the next from the top in the low half.
    std::atomic<std::uint64_t> chunk_ends = 0;

    std::vector<ChangedFile> changed_files{};  // added and modified files that are there
    // Removed files: the deepest folder of their path that is live now, and their row.
    std::vector<NodeId> removed_at{};
    std::vector<std::uint32_t> removed_rows{};
    // Per changed folder. The sizes come from outside (a snapshot, a scan
    // file, a volume): their differences and sums are taken exactly, and
    // whatever does not fit what the overlay holds refuses it (`wrapped`).
    std::vector<__int128> folder_delta{};
    bool wrapped = false;
};

template <typename Work>
void guarded(OverlayWork& w, Work&& work) {
    try {
        work();
    } catch (const std::bad_alloc&) {
        w.out_of_memory = true;
        w.stopped = true;
    }
}

// Run by the trie's helper thread before it takes rows: clears the results,
// lists and numbers the folders, finds the deepest, reads the rows' kinds.
void prepare_tables(OverlayWork& w) {
    const FileTree& tree = w.tree;
    const std::size_t count = w.count;
    fresh(w.overlay.change, count, NodeChange::None);
    w.folder_numbers.emplace(count);
    w.folder_numbers->set(0);
    for (std::size_t i = 1; i < count; ++i)
        if (tree.flags[i] & NODE_DIR) {
            w.folder_ids.push_back(static_cast<NodeId>(i));
            w.folder_numbers->set(static_cast<NodeId>(i));
        }
    fresh(w.folder_value, w.folder_numbers->count(), std::uint64_t{NONE});
    // The depth of the deepest folder, the folders' depths held for now
    // where their values go.
    w.deep.depth = 0;
    w.folder_value[0] = 0;
    for (std::size_t k = 0; k < w.folder_ids.size(); ++k) {
        const std::uint64_t d = w.folder_value[w.folder_numbers->rank(tree.parent[w.folder_ids[k]])] + 1;
        w.folder_value[k + 1] = d;
        w.deep.depth = std::max(w.deep.depth, static_cast<std::uint32_t>(std::min<std::uint64_t>(d, NONE - 1)));
    }
    std::fill(w.folder_value.begin(), w.folder_value.end(), std::uint64_t{NONE});
    const std::vector<DiffRow>& rows = w.rows;
    w.kinds.resize(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        w.kinds[r] = rows[r].change;
}

// Every key and every folder prefix of it, once, on two threads; the second
// first prepares the tables. False when cancelled or out of memory.
bool build_keys(OverlayWork& w) {
    return build_trie(w.trie, w.rows, w.progress, [&] { prepare_tables(w); },
                      [&](auto&& work) { guarded(w, work); }, w.deep);
}

// A folder's value is the trie entry its path matched (NONE when none did,
// or it is not live) with its hash's high half, and FILES when files below
// it are looked up: a child can only match below a folder that matched, and
// hashes itself from that.
constexpr std::uint32_t FILES = 0x80000000u;  // above any entry but NONE

std::uint64_t matched(const OverlayWork& w, std::uint64_t h, std::uint32_t e) {
    return (h & KeyTrie::HIGH) | e | (w.trie.files_below[e] ? FILES : 0);
}
// The folder at position k of folder_ids is number k + 1.
std::uint64_t value_of(const OverlayWork& w, NodeId f) { return w.folder_value[w.folder_numbers->rank(f)]; }
// The entry below which `up`, a folder's value, lets a child of kind `dirs` match; NONE for none.
std::uint32_t below(std::uint64_t up, bool dirs) {
    const auto e = static_cast<std::uint32_t>(up);
    if (e == NONE || (!dirs && !(e & FILES))) return NONE;
    return e & ~FILES;
}

// One pass over positions lo..hi (`id_of` maps them to node ids) matching
// the folders (`dirs`) or the files there with the trie. Pipelined as the
// trie's build is: a node's probe is hashed DEPTH nodes ahead, whenever its
// parent is already done by then, and its bit (for a file), table slot,
// entry and name are fetched on the way.
template <typename IdOf>
void match_pass(OverlayWork& w, std::size_t lo, std::size_t hi, bool dirs, IdOf id_of,
                std::vector<ChangedFile>& changed) {
    const FileTree& tree = w.tree;
    KeyTrie& trie = w.trie;
    constexpr std::size_t DEPTH = 32;
    struct Ahead {
        std::uint64_t h;
        std::uint32_t up;
        std::uint32_t candidate;
        std::uint8_t state;  // 0 not staged, 1 staged, 2 cannot match, 3 a file's bit on the way
    };
    Ahead ahead[2 * DEPTH] = {};
    const auto slot_of = [](std::size_t i) -> std::size_t { return i % (2 * DEPTH); };
    for (std::size_t i = lo; i < hi; ++i) {
        if (dirs && i % 1024 == 0) {
            if (w.stopped.load(std::memory_order_relaxed) || cancelled(w.progress)) {
                w.stopped.store(true, std::memory_order_relaxed);
                return;
            }
            w.folders_below.store(id_of(i), std::memory_order_release);
        }
        if (i + 2 * DEPTH < hi)
            __builtin_prefetch(&w.folder_value[w.folder_numbers->rank(tree.parent[id_of(i + 2 * DEPTH)])]);
        if (const std::size_t j = i + DEPTH; j < hi && (!dirs || tree.parent[id_of(j)] < id_of(i))) {
            Ahead& a = ahead[slot_of(j)];
            const NodeId m = id_of(j);
            const std::uint64_t up = value_of(w, tree.parent[m]);
            a.up = below(up, dirs);
            a.candidate = NONE;
            if (a.up == NONE || tree.is_dir(m) != dirs || tree.is_deleted(m)) {
                a.state = 2;
            } else {
                a.h = KeyTrie::step(up, tree.name(m));
                a.state = dirs ? 1 : 3;
                __builtin_prefetch(dirs ? &trie.slots[a.h & trie.mask] : trie.file_word(a.h));
            }
        }
        if (const std::size_t j = i + DEPTH * 3 / 4; j < hi) {
            Ahead& a = ahead[slot_of(j)];
            if (a.state == 3) {
                a.state = trie.may_be_file(a.h) ? 1 : 2;
                if (a.state == 1) __builtin_prefetch(&trie.slots[a.h & trie.mask]);
            }
        }
        if (const std::size_t j = i + DEPTH / 2; j < hi) {
            Ahead& a = ahead[slot_of(j)];
            if (a.state == 1 && (a.candidate = trie.first_candidate(a.h)) != NONE)
                __builtin_prefetch(&trie.entries[a.candidate]);
        }
        if (const std::size_t j = i + DEPTH / 4; j < hi) {
            const Ahead& a = ahead[slot_of(j)];
            if (a.state == 1 && a.candidate != NONE)
                __builtin_prefetch(trie.entries[a.candidate].key + trie.entries[a.candidate].len - 1);
        }
        const NodeId n = id_of(i);
        Ahead& a = ahead[slot_of(i)];
        std::uint32_t e = NONE;
        if (a.state == 1 || (a.state == 3 && trie.may_be_file(a.h))) {
            e = trie.find(a.up, tree.name(n), a.h);
        } else if (a.state == 0 && tree.is_dir(n) == dirs) {
            const std::uint64_t up = value_of(w, tree.parent[n]);
            if (below(up, dirs) != NONE && !tree.is_deleted(n)) {
                const std::string_view name = tree.name(n);
                const std::uint64_t h = KeyTrie::step(up, name);
                if (dirs || trie.may_be_file(h)) e = trie.find(below(up, dirs), name, h);
            }
        }
        a.state = 0;
        if (tree.is_dir(n) != dirs) continue;
        if (dirs) {
            if (e == NONE) continue;  // its value is NONE already
            w.folder_value[i + 1] = matched(w, trie.entries[e].hash, e);
            trie.entries[e].node = n;
            continue;
        }
        // A removed file that is back is a race: counted as removed.
        if (e == NONE || trie.entries[e].row == NONE) continue;
        const std::uint32_t r = trie.entries[e].row;
        if (w.kinds[r] != Change::Added && w.kinds[r] != Change::Modified) continue;
        w.overlay.change[n] = w.kinds[r] == Change::Added ? NodeChange::Added : NodeChange::Modified;
        changed.push_back({n, r});
    }
}

// The folders in id order.
void match_folders(OverlayWork& w, std::vector<ChangedFile>& changed) {
    match_pass(w, 0, w.folder_ids.size(), true, [&](std::size_t k) { return w.folder_ids[k]; }, changed);
    w.folders_below.store(w.count, std::memory_order_release);
}

// The files, a chunk at a time, from the bottom or from the top until the
// two ends meet.
constexpr std::size_t FILE_CHUNK = 1u << 16;
void match_files(OverlayWork& w, bool from_bottom, std::vector<ChangedFile>& changed) {
    const auto same = [](std::size_t i) { return static_cast<NodeId>(i); };
    for (;;) {
        std::uint64_t ends = w.chunk_ends.load(std::memory_order_relaxed), taken;
        do {
            const std::uint64_t bottom = ends >> 32, top = ends & 0xFFFFFFFFu;
            if (bottom >= top) return;
            taken = from_bottom ? bottom : top - 1;
        } while (!w.chunk_ends.compare_exchange_weak(ends, from_bottom ? ends + (1ull << 32) : ends - 1,
                                                     std::memory_order_relaxed));
        const std::size_t lo = std::max<std::size_t>(1, taken * FILE_CHUNK);
        const std::size_t hi = std::min(w.count, (taken + 1) * FILE_CHUNK);
        // A file's folder has a lower id than the file.
        while (w.folders_below.load(std::memory_order_acquire) < hi) {
            if (w.stopped.load(std::memory_order_relaxed)) return;
            std::this_thread::yield();
        }
        if (w.stopped.load(std::memory_order_relaxed) || cancelled(w.progress)) {
            w.stopped.store(true, std::memory_order_relaxed);
            return;
        }
        match_pass(w, lo, hi, false, same, changed);
        w.progress.done.fetch_add(hi - lo, std::memory_order_relaxed);
    }
}

// The folders in id order, then the files. A file needs nothing but its
// folder, so the helper takes the files from the lowest ids up as soon as
// the folders below them are done, and this thread, once the folders are
// done, takes them from the highest ids down until the two meet. The folder
// tables go as soon as the tree is read. Stops on `stopped`.
void match_nodes(OverlayWork& w) {
    w.folder_value[0] = matched(w, KeyTrie::ROOT_HASH, 0);
    w.chunk_ends.store((w.count + FILE_CHUNK - 1) / FILE_CHUNK, std::memory_order_relaxed);
    std::vector<ChangedFile> from_bottom;
    for (auto* list : {&w.changed_files, &from_bottom}) {
        list->reserve(w.rows.size());
        advise_huge(*list);
    }
    {
        std::jthread helper([&] { guarded(w, [&] { match_files(w, true, from_bottom); }); });
        guarded(w, [&] {
            match_folders(w, w.changed_files);
            match_files(w, false, w.changed_files);
        });
    }
    if (w.stopped.load()) return;
    std::vector<NodeId>().swap(w.folder_ids);
    std::vector<std::uint64_t>().swap(w.folder_value);
    w.folder_numbers.reset();
    w.changed_files.insert(w.changed_files.end(), from_bottom.begin(), from_bottom.end());
}

// Removed files: at the deepest folder of their path that is live now. The
// trie goes once they are placed.
void attribute_removed(OverlayWork& w) {
    const std::vector<DiffRow>& rows = w.rows;
    KeyTrie& trie = w.trie;
    for (std::uint32_t e = 0; e < trie.entries.size(); ++e) {
        const KeyTrie::Entry& en = trie.entries[e];
        if (en.row == NONE || w.kinds[en.row] != Change::Removed) continue;
        std::uint32_t up = en.parent;
        while (trie.entries[up].node == NONE) up = trie.entries[up].parent;
        w.removed_at.push_back(trie.entries[up].node);
        w.removed_rows.push_back(en.row);
    }
    // A key given twice counts once, as the lowest row, like the rows not cut.
    std::vector<CutRow>& cut_rows = w.deep.rows;
    std::sort(cut_rows.begin(), cut_rows.end(), [&](const CutRow& a, const CutRow& b) {
        return rows[a.row].path != rows[b.row].path ? rows[a.row].path < rows[b.row].path : a.row < b.row;
    });
    cut_rows.erase(std::unique(cut_rows.begin(), cut_rows.end(),
                               [&](const CutRow& a, const CutRow& b) { return rows[a.row].path == rows[b.row].path; }),
                   cut_rows.end());
    for (const CutRow& cut : cut_rows) {
        std::uint32_t up = cut.entry;
        while (trie.entries[up].node == NONE) up = trie.entries[up].parent;
        w.removed_at.push_back(trie.entries[up].node);
        w.removed_rows.push_back(cut.row);
    }
    trie = KeyTrie();
}

constexpr std::size_t AHEAD = 16;

// Folders with a change below: marked in a bitmap along the ancestor
// chains, to be numbered in id order by counting the marks before them.
Ranks mark_changed_folders(const OverlayWork& w) {
    const FileTree& tree = w.tree;
    Ranks marked(w.count);
    const auto mark_up = [&](NodeId f) {
        for (; f != NO_NODE && !marked.has(f); f = tree.parent[f]) marked.set(f);
    };
    const std::vector<ChangedFile>& changed_files = w.changed_files;
    for (std::size_t k = 0; k < changed_files.size(); ++k) {
        if (k + AHEAD < changed_files.size()) __builtin_prefetch(&tree.parent[changed_files[k + AHEAD].node]);
        mark_up(tree.parent[changed_files[k].node]);
    }
    for (const NodeId f : w.removed_at) mark_up(f);
    return marked;
}

// The changed folders listed, and each change counted at its own folder.
// The reads are scattered, so what a later step reads is fetched meanwhile:
// its parent 2 × AHEAD steps ahead, the parent's sums AHEAD steps ahead.
void count_changes(OverlayWork& w, Ranks& marked) {
    const FileTree& tree = w.tree;
    const std::vector<DiffRow>& rows = w.rows;
    ChangeOverlay& overlay = w.overlay;
    std::int64_t* delta = overlay.delta.data();
    const std::size_t folders = marked.count();
    overlay.changed_folders.reserve(folders);
    advise_huge(overlay.changed_folders);
    marked.for_each([&](NodeId f) { overlay.changed_folders.push_back(f); });
    fresh(overlay.folder_changes, folders, FolderChange{});
    fresh(w.folder_delta, folders, __int128{0});
    std::vector<__int128>& folder_delta = w.folder_delta;

    const auto fetch_sums = [&](std::size_t s) {
        __builtin_prefetch(&overlay.folder_changes[s], 1);
        __builtin_prefetch(&folder_delta[s], 1);
    };
    const std::vector<ChangedFile>& changed_files = w.changed_files;
    for (std::size_t k = 0; k < changed_files.size(); ++k) {
        if (k + 2 * AHEAD < changed_files.size()) {
            const ChangedFile later = changed_files[k + 2 * AHEAD];
            __builtin_prefetch(&tree.parent[later.node]);
            __builtin_prefetch(&delta[later.node], 1);
            __builtin_prefetch(&rows[later.row].delta);
            if (w.kinds[later.row] == Change::Added) __builtin_prefetch(&rows[later.row].after);
        }
        if (k + AHEAD < changed_files.size()) fetch_sums(marked.rank(tree.parent[changed_files[k + AHEAD].node]));
        const ChangedFile f = changed_files[k];
        const std::size_t s = marked.rank(tree.parent[f.node]);
        FolderChange& fc = overlay.folder_changes[s];
        if (w.kinds[f.row] == Change::Added) {
            ++fc.added;
            add_bytes(fc.added_bytes, rows[f.row].after, w.wrapped);
        } else {
            ++fc.modified;
        }
        const __int128 d = rows[f.row].delta;
        delta[f.node] = static_cast<std::int64_t>(d);
        w.wrapped |= delta[f.node] != d;
        folder_delta[s] += d;
    }
    std::vector<ChangedFile>().swap(w.changed_files);
    for (std::size_t k = 0; k < w.removed_at.size(); ++k) {
        if (k + AHEAD < w.removed_at.size()) {
            __builtin_prefetch(&rows[w.removed_rows[k + AHEAD]]);
            fetch_sums(marked.rank(w.removed_at[k + AHEAD]));
        }
        const std::size_t s = marked.rank(w.removed_at[k]);
        const DiffRow& row = rows[w.removed_rows[k]];
        ++overlay.folder_changes[s].removed;
        add_bytes(overlay.folder_changes[s].removed_bytes, row.before, w.wrapped);
        folder_delta[s] += row.delta;
    }
}

// Every folder's sums onto its parent, children before parents (descending
// ids), then the folders' deltas and the totals.
void sum_folders(OverlayWork& w, const Ranks& marked) {
    const FileTree& tree = w.tree;
    ChangeOverlay& overlay = w.overlay;
    std::vector<__int128>& folder_delta = w.folder_delta;
    const std::size_t folders = overlay.changed_folders.size();
    const auto fetch_sums = [&](std::size_t s) {
        __builtin_prefetch(&overlay.folder_changes[s], 1);
        __builtin_prefetch(&folder_delta[s], 1);
    };
    for (std::size_t s = folders; s-- > 1;) {
        if (s > 2 * AHEAD) __builtin_prefetch(&tree.parent[overlay.changed_folders[s - 2 * AHEAD]]);
        if (s > AHEAD) fetch_sums(marked.rank(tree.parent[overlay.changed_folders[s - AHEAD]]));
        const std::size_t ps = marked.rank(tree.parent[overlay.changed_folders[s]]);
        add(overlay.folder_changes[ps], overlay.folder_changes[s], w.wrapped);
        folder_delta[ps] += folder_delta[s];
    }
    // Every figure shown must be the exact one: a folder's net change, the
    // bytes added and removed below it, and what its modified files add
    // (the net less those two), each within 64 signed bits.
    constexpr __int128 LOW = std::numeric_limits<std::int64_t>::min(), HIGH = std::numeric_limits<std::int64_t>::max();
    std::int64_t* delta = overlay.delta.data();
    for (std::size_t s = 0; s < folders; ++s) {
        const __int128 net = folder_delta[s];
        const FolderChange& fc = overlay.folder_changes[s];
        const __int128 modified = net - fc.added_bytes + fc.removed_bytes;
        w.wrapped |= net < LOW || net > HIGH || fc.added_bytes > HIGH || fc.removed_bytes > HIGH || modified < LOW ||
                     modified > HIGH;
        delta[overlay.changed_folders[s]] = static_cast<std::int64_t>(net);
    }
    if (folders != 0) {
        overlay.total = overlay.folder_changes[0];
        overlay.net = static_cast<std::int64_t>(folder_delta[0]);
    }
}

std::expected<ChangeOverlay, std::string> overlay_of(const FileTree& tree, const std::vector<DiffRow>& rows,
                                                     JobProgress& progress) {
    OverlayWork w{tree, rows, progress, tree.node_count()};
    if (cancelled(progress)) return std::unexpected(CANCELLED);
    if (w.count == 0 || tree.is_deleted(0)) return std::move(w.overlay);
    progress.done.store(0, std::memory_order_relaxed);
    progress.total.store(w.count, std::memory_order_relaxed);

    const bool built = build_keys(w);
    if (w.out_of_memory.load()) return std::unexpected(OUT_OF_MEMORY);
    if (!built) return std::unexpected(CANCELLED);

    match_nodes(w);
    if (w.out_of_memory.load()) return std::unexpected(OUT_OF_MEMORY);
    if (w.stopped.load()) return std::unexpected(CANCELLED);

    attribute_removed(w);
    if (cancelled(progress)) return std::unexpected(CANCELLED);

    // The deltas, allocated only now that the trie is gone: they are the
    // largest table of all.
    fresh(w.overlay.delta, w.count, std::int64_t{0});
    Ranks marked = mark_changed_folders(w);
    if (cancelled(progress)) return std::unexpected(CANCELLED);
    count_changes(w, marked);
    sum_folders(w, marked);
    if (w.wrapped) return std::unexpected(TOO_LARGE);
    progress.done.store(w.count, std::memory_order_relaxed);
    return std::move(w.overlay);
}

}  // namespace

std::expected<ChangeOverlay, std::string> change_overlay(const FileTree& tree, const ChildIndex&,
                                                         const std::vector<DiffRow>& rows, JobProgress& progress) {
    try {
        return overlay_of(tree, rows, progress);
    } catch (const std::bad_alloc&) {
        return std::unexpected(OUT_OF_MEMORY);
    }
}

std::vector<FolderChangeLine> folder_change_lines(const FileTree& tree, const ChangeOverlay& overlay,
                                                  std::uint32_t depth) {
    const auto& ids = overlay.changed_folders;
    // Parents come before their children, and a changed folder's parent has
    // changed too, so each depth is one more than its parent's.
    std::vector<std::uint32_t> depths(ids.size(), 0);
    std::vector<FolderChangeLine> lines;
    for (std::size_t s = 0; s < ids.size(); ++s) {
        const NodeId p = tree.parent[ids[s]];
        if (p != NO_NODE) {
            const auto at = std::lower_bound(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(s), p);
            depths[s] = depths[static_cast<std::size_t>(at - ids.begin())] + 1;
        }
        if (depths[s] <= depth) lines.push_back({overlay.delta[ids[s]], overlay.folder_changes[s], ids[s]});
    }
    // Equal changes in path order, so the report reads the same for two scans
    // of one tree whatever ids the scan gave.
    std::vector<std::string> paths(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) paths[i] = tree.path_of(lines[i].node);
    std::vector<std::size_t> order(lines.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto magnitude = [](std::int64_t d) {
        return d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
    };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const std::uint64_t ma = magnitude(lines[a].net), mb = magnitude(lines[b].net);
        if (ma != mb) return ma > mb;
        return paths[a] < paths[b];
    });
    std::vector<FolderChangeLine> sorted;
    sorted.reserve(lines.size());
    for (const std::size_t i : order) sorted.push_back(lines[i]);
    return sorted;
}
