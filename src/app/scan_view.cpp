#include "app/scan_view.h"

#include <algorithm>
#include <limits>
#include <span>

#include "text/lower_case.h"

bool starts_ascending(SortKey key) {
    return key == SortKey::Name || key == SortKey::Extension || key == SortKey::Location;
}

void FolderTreeState::reset(std::size_t node_count) {
    expanded = {};
    expanded.grow_uninitialized(node_count);  // fresh pages are zero
    if (!expanded.empty()) expanded[0] = 1;
    rows.clear();
    rows_generation = 0;
    sort = {};
    scroll_to_row.reset();
    menu_node.reset();
}

void TreemapState::reset() { *this = TreemapState{}; }

void FileListState::reset() { *this = FileListState{}; }

void TypeTableState::reset() { *this = TypeTableState{}; }

ScanView make_scan_view(ScanOutcome&& outcome) {
    ScanView view;
    view.data = std::make_shared<ScanData>(ScanData{std::move(outcome.tree), std::move(outcome.index), outcome.elapsed,
                                                    outcome.used_mft, outcome.mft_denied, 0});
    if (outcome.root_extensions) {
        view.treemap.legend = std::move(*outcome.root_extensions);
        view.treemap.legend_root = 0;
    }
    view.folders.reset(view.tree().node_count());
    rebuild_rows(view);
    return view;
}

void rebuild_rows(ScanView& view) {
    FolderTreeState& state = view.folders;
    auto& rows = state.rows;
    rows.clear();
    state.rows_generation = view.data->generation;
    const FileTree& tree = view.tree();
    const ChildIndex& index = view.index();
    if (tree.node_count() == 0) return;
    const bool stored_order = state.sort == SortState{};
    // Depth first without pushing every child: one frame per open folder, which
    // walks that folder's children in order. Sorted orders keep their sorted
    // list in the frame.
    struct Open {
        std::span<const NodeId> kids;
        std::size_t next;
        std::uint16_t depth;
        std::vector<NodeId> sorted;
    };
    std::vector<Open> open;
    auto enter = [&](NodeId n, std::uint16_t depth) {
        if (!state.expanded[n]) return;
        const std::uint16_t inner = depth == std::numeric_limits<std::uint16_t>::max() ? depth : depth + 1;
        Open frame{index.children_of(n), 0, inner, {}};
        if (!stored_order) {
            for (NodeId c : frame.kids)
                if (!tree.is_deleted(c)) frame.sorted.push_back(c);
            sort_nodes(tree, frame.sorted, state.sort);
        }
        if (rows.capacity() < rows.size() + frame.kids.size())
            rows.reserve(std::max(rows.size() + frame.kids.size(), rows.capacity() * 2));
        open.push_back(std::move(frame));
        // A sorted frame walks its own list, which lives in `open` from here.
        if (!stored_order) open.back().kids = open.back().sorted;
    };
    rows.push_back({0, 0});
    enter(0, 0);
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next == top.kids.size()) {
            open.pop_back();
            continue;
        }
        // Sorted by size, a folder's children sit in no particular id order.
        if (top.next + 64 < top.kids.size()) __builtin_prefetch(&tree.flags[top.kids[top.next + 64]]);
        const NodeId c = top.kids[top.next++];
        if (tree.is_deleted(c)) continue;
        const std::uint16_t depth = top.depth;
        rows.push_back({c, depth});
        if (tree.is_dir(c)) enter(c, depth);  // may move `top`
    }
}

std::optional<std::size_t> reveal_node(ScanView& view, NodeId node) {
    const FileTree& tree = view.tree();
    if (node >= tree.node_count()) return std::nullopt;
    for (NodeId p = tree.parent[node]; p != NO_NODE; p = tree.parent[p]) view.folders.expanded[p] = 1;
    rebuild_rows(view);
    const auto& rows = view.folders.rows;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].node == node) return i;
    return std::nullopt;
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

double fraction_of_parent(const FileTree& tree, NodeId node) {
    const NodeId parent = tree.parent[node] == NO_NODE ? node : tree.parent[node];
    if (tree.size[parent] == 0) return 0.0;
    return static_cast<double>(tree.size[node]) / static_cast<double>(tree.size[parent]);
}
