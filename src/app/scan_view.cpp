#include "app/scan_view.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "text/lower_case.h"

bool starts_ascending(SortKey key) {
    return key == SortKey::Name || key == SortKey::Extension || key == SortKey::Location;
}

ScanView make_scan_view(ScanOutcome&& outcome) {
    ScanView view;
    view.tree = std::move(outcome.tree);
    view.index = std::move(outcome.index);
    view.elapsed = outcome.elapsed;
    view.used_mft = outcome.used_mft;
    view.mft_denied = outcome.mft_denied;
    view.expanded.assign(view.tree.node_count(), 0);
    if (!view.expanded.empty()) view.expanded[0] = 1;
    rebuild_rows(view);
    return view;
}

void rebuild_rows(ScanView& view) {
    view.rows.clear();
    const FileTree& tree = view.tree;
    if (tree.node_count() == 0) return;
    const bool stored_order = view.tree_sort == SortState{};
    std::vector<VisibleRow> stack{{0, 0}};
    std::vector<NodeId> children;
    while (!stack.empty()) {
        const VisibleRow row = stack.back();
        stack.pop_back();
        view.rows.push_back(row);
        if (!view.expanded[row.node]) continue;
        const auto kids = view.index.children_of(row.node);
        const std::uint16_t depth =
            row.depth == std::numeric_limits<std::uint16_t>::max() ? row.depth : static_cast<std::uint16_t>(row.depth + 1);
        if (stored_order) {
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                if (!tree.is_deleted(*it)) stack.push_back({*it, depth});
            continue;
        }
        children.clear();
        for (NodeId c : kids)
            if (!tree.is_deleted(c)) children.push_back(c);
        sort_nodes(view, children, view.tree_sort);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, depth});
    }
}

std::optional<std::size_t> reveal_node(ScanView& view, NodeId node) {
    if (node >= view.tree.node_count()) return std::nullopt;
    for (NodeId p = view.tree.parent[node]; p != NO_NODE; p = view.tree.parent[p]) view.expanded[p] = 1;
    rebuild_rows(view);
    for (std::size_t i = 0; i < view.rows.size(); ++i)
        if (view.rows[i].node == node) return i;
    return std::nullopt;
}

namespace {

template <class Key>
void sort_by_text(std::vector<NodeId>& nodes, Key&& key_of) {
    std::vector<std::pair<std::string, std::uint32_t>> keyed(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) keyed[i] = {key_of(nodes[i]), static_cast<std::uint32_t>(i)};
    // Byte order of the keys; the position breaks ties, which keeps it stable.
    std::sort(keyed.begin(), keyed.end());
    std::vector<NodeId> out(nodes.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = nodes[keyed[i].second];
    nodes.swap(out);
}

template <class Value>
void sort_by_number(std::vector<NodeId>& nodes, Value&& value_of) {
    std::stable_sort(nodes.begin(), nodes.end(), [&](NodeId a, NodeId b) { return value_of(a) < value_of(b); });
}

}  // namespace

void sort_nodes(const ScanView& view, std::vector<NodeId>& nodes, SortState sort) {
    if (nodes.size() < 2) return;
    const FileTree& t = view.tree;
    switch (sort.key) {
        case SortKey::Name: sort_by_text(nodes, [&](NodeId n) { return lower_case(t.name(n)); }); break;
        case SortKey::Extension:
            sort_by_text(nodes, [&](NodeId n) { return t.is_dir(n) ? std::string() : extension_of(t.name(n)); });
            break;
        case SortKey::Location:
            sort_by_text(nodes, [&](NodeId n) {
                return t.parent[n] == NO_NODE ? std::string() : lower_case(t.path_of(t.parent[n]));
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
