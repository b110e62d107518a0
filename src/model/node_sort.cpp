#include "model/node_sort.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "model/file_types.h"
#include "text/lower_case.h"

bool starts_ascending(SortKey key) {
    return key == SortKey::Name || key == SortKey::Extension || key == SortKey::Location;
}

namespace {

// Each entry's key is written once into one buffer; the sort then moves
// small records and compares bytes in place.
template <class AppendKey>
void sort_by_text(std::vector<NodeId>& nodes, AppendKey&& append_key) {
    struct Keyed {
        std::uint64_t offset;
        std::uint32_t length;
        std::uint32_t position;
    };
    std::string keys;
    std::vector<Keyed> keyed(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::size_t start = keys.size();
        append_key(keys, nodes[i]);
        keyed[i] = {start, static_cast<std::uint32_t>(keys.size() - start), static_cast<std::uint32_t>(i)};
    }
    const char* base = keys.data();
    // Byte order of the keys; the position breaks ties, which keeps it stable.
    std::sort(keyed.begin(), keyed.end(), [base](const Keyed& a, const Keyed& b) {
        const int c = std::string_view(base + a.offset, a.length).compare(std::string_view(base + b.offset, b.length));
        return c != 0 ? c < 0 : a.position < b.position;
    });
    std::vector<NodeId> out(nodes.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = nodes[keyed[i].position];
    nodes.swap(out);
}

template <class Value>
void sort_by_number(std::vector<NodeId>& nodes, Value&& value_of) {
    std::stable_sort(nodes.begin(), nodes.end(), [&](NodeId a, NodeId b) { return value_of(a) < value_of(b); });
}

}  // namespace

void sort_nodes(const FileTree& t, std::vector<NodeId>& nodes, SortState sort) {
    if (nodes.size() < 2) return;
    switch (sort.key) {
        case SortKey::Name:
            sort_by_text(nodes, [&](std::string& keys, NodeId n) { append_lower_case(keys, t.name(n)); });
            break;
        case SortKey::Extension:
            sort_by_text(nodes, [&](std::string& keys, NodeId n) {
                if (!t.is_dir(n)) keys += extension_of(t.name(n));
            });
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

