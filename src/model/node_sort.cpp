#include "model/node_sort.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include "model/file_types.h"
#include "text/lower_case.h"
#include "text/messages.h"
#include "text/name_collation.h"

bool starts_ascending(SortKey key) {
    return key == SortKey::Name || key == SortKey::Extension || key == SortKey::Location;
}

namespace {

// Each entry's key is written once into a buffer, its first sixteen bytes
// also into the record as two numbers that order as they do: the sort then
// moves small records and reads the buffers only for keys that long prefixes
// do not tell apart. A large list is keyed and sorted on every core.
// `fetch(n, near)` may prefetch what `append_key` reads of n: the names of a
// large folder lie all over the tree's memory.
// `tie(a, b)` orders two nodes whose keys are equal (< 0, 0 or > 0); the
// position orders what it leaves equal.
template <class AppendKey, class Fetch, class Tie>
void sort_by_text(std::vector<NodeId>& nodes, AppendKey&& append_key, Fetch&& fetch, Tie&& tie) {
    struct Keyed {
        std::uint64_t prefix[2];  // the first bytes, big-endian, zero-padded
        const char* key;
        std::uint32_t length;
        std::uint32_t position;
    };
    constexpr std::size_t CHUNK = 1u << 14, AHEAD = 16;
    const std::size_t count = nodes.size();
    if (count < 2) return;
    std::vector<Keyed> keyed(count);
    std::vector<std::string> buffers((count + CHUNK - 1) / CHUNK);
    const auto key_chunk = [&](std::size_t c) {
        const std::size_t lo = c * CHUNK, hi = std::min(count, lo + CHUNK);
        std::string& keys = buffers[c];
        std::vector<std::size_t> starts(hi - lo);
        for (std::size_t i = lo; i < hi; ++i) {
            if (i + 2 * AHEAD < hi) fetch(nodes[i + 2 * AHEAD], false);
            if (i + AHEAD < hi) fetch(nodes[i + AHEAD], true);
            const std::size_t start = keys.size();
            append_key(keys, nodes[i]);
            const std::size_t length = keys.size() - start;
            Keyed& k = keyed[i];
            k.prefix[0] = k.prefix[1] = 0;
            for (std::size_t b = 0; b < 16; ++b)
                k.prefix[b / 8] = k.prefix[b / 8] << 8 | (b < length ? static_cast<unsigned char>(keys[start + b]) : 0u);
            starts[i - lo] = start;
            k.length = static_cast<std::uint32_t>(length);
            k.position = static_cast<std::uint32_t>(i);
        }
        for (std::size_t i = lo; i < hi; ++i) keyed[i].key = keys.data() + starts[i - lo];  // the buffer is whole now
    };
    // Byte order of the keys; the position breaks ties, which keeps it stable.
    // Equal prefixes of keys no longer than sixteen bytes differ only in
    // length (a key ending early is padded with zeros, and may hold zeros).
    const auto equal_keys = [&](const Keyed& a, const Keyed& b) {
        const int c = tie(nodes[a.position], nodes[b.position]);
        return c != 0 ? c < 0 : a.position < b.position;
    };
    const auto before = [&](const Keyed& a, const Keyed& b) {
        if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0];
        if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1];
        if (a.length <= 16 && b.length <= 16) return a.length != b.length ? a.length < b.length : equal_keys(a, b);
        const int c = std::string_view(a.key, a.length).compare(std::string_view(b.key, b.length));
        return c != 0 ? c < 0 : equal_keys(a, b);
    };
    if (buffers.size() > 1) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, buffers.size(), 1),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t c = r.begin(); c != r.end(); ++c) key_chunk(c);
                          });
        tbb::parallel_sort(keyed.begin(), keyed.end(), before);
    } else {
        key_chunk(0);
        std::sort(keyed.begin(), keyed.end(), before);
    }
    std::vector<NodeId> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = nodes[keyed[i].position];
    nodes.swap(out);
}

template <class AppendKey>
void sort_by_text(std::vector<NodeId>& nodes, AppendKey&& append_key) {
    sort_by_text(nodes, append_key, [](NodeId, bool) {}, [](NodeId, NodeId) { return 0; });
}

template <class Value>
void sort_by_number(std::vector<NodeId>& nodes, Value&& value_of) {
    std::stable_sort(nodes.begin(), nodes.end(), [&](NodeId a, NodeId b) { return value_of(a) < value_of(b); });
}

}  // namespace

void sort_nodes(const FileTree& t, std::vector<NodeId>& nodes, SortState sort) {
    if (nodes.size() < 2) return;
    const auto fetch_name = [&](NodeId n, bool near) {
        if (near) {
            __builtin_prefetch(t.names.data() + t.name_offset[n]);
        } else {
            __builtin_prefetch(&t.name_offset[n]);
            __builtin_prefetch(&t.name_len[n]);
            __builtin_prefetch(&t.flags[n]);
        }
    };
    switch (sort.key) {
        case SortKey::Name: {
            const NameCollation& names = name_collation(current_language());
            sort_by_text(
                nodes, [&](std::string& keys, NodeId n) { append_name_key(names, keys, t.name(n)); }, fetch_name,
                [&](NodeId a, NodeId b) { return compare_names(names, t.name(a), t.name(b)); });
            break;
        }
        case SortKey::Extension:
            sort_by_text(
                nodes,
                [&](std::string& keys, NodeId n) {
                    if (!t.is_dir(n)) keys += extension_of(t.name(n));
                },
                fetch_name, [](NodeId, NodeId) { return 0; });
            break;
        case SortKey::Location:
            sort_by_text(nodes, [&](std::string& keys, NodeId n) {
                if (t.parent[n] != NO_NODE) append_lower_case(keys, t.path_of(t.parent[n]));
            });
            break;
        case SortKey::Allocated: sort_by_number(nodes, [&](NodeId n) { return t.allocated[n]; }); break;
        case SortKey::Files: sort_by_number(nodes, [&](NodeId n) { return t.is_dir(n) ? t.files[n] : 0u; }); break;
        case SortKey::Folders:
            sort_by_number(nodes, [&](NodeId n) { return t.is_dir(n) ? t.folders[n] : 0u; });
            break;
        case SortKey::Modified: sort_by_number(nodes, [&](NodeId n) { return t.modified[n]; }); break;
        default: sort_by_number(nodes, [&](NodeId n) { return t.size[n]; }); break;
    }
    if (sort.descending) std::reverse(nodes.begin(), nodes.end());
}

