#include "app/scan_view.h"

#include <algorithm>
#include <limits>
#include <span>
#include <variant>

#include "model/file_lists.h"
#include "model/file_types.h"
#include "model/tree_walk.h"
#include "text/messages.h"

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

ScanView make_scan_view(ScanOutcome&& outcome) {
    ScanView view;
    view.data = std::make_shared<ScanData>(ScanData{std::move(outcome.tree), std::move(outcome.index), outcome.elapsed,
                                                    outcome.used_mft, outcome.mft_denied, outcome.paths_on_disk, 0,
                                                    std::move(outcome.from_file), std::move(outcome.mft_device)});
    if (outcome.root_extensions) {
        // The scan thread's totals serve the first frame of both the table and the legend.
        view.types.rows = *outcome.root_extensions;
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
    const bool stored_order = state.sort == SortState{};
    // An open folder's children in the tree's sort order; sorted orders keep
    // their list in the walk's scratch.
    const auto children = [&](NodeId n, std::vector<NodeId>& sorted) -> std::span<const NodeId> {
        const auto kids = index.children_of(n);
        if (rows.capacity() < rows.size() + kids.size())
            rows.reserve(std::max(rows.size() + kids.size(), rows.capacity() * 2));
        if (stored_order) return kids;
        for (NodeId c : kids)
            if (!tree.is_deleted(c)) sorted.push_back(c);
        if (state.sort.key == SortKey::Change && view.changes) {
            // Largest growth first when descending, at every level.
            const std::vector<std::int64_t>& delta = view.changes->overlay->delta;
            std::stable_sort(sorted.begin(), sorted.end(), [&](NodeId a, NodeId b) { return delta[a] < delta[b]; });
            if (state.sort.descending) std::reverse(sorted.begin(), sorted.end());
        } else {
            sort_nodes(tree, sorted, state.sort);
        }
        return sorted;
    };
    walk_live(tree, 0, {}, children, NoPath{}, [&](NodeId n, std::uint32_t depth, std::string_view) {
        rows.push_back({n, static_cast<std::uint16_t>(std::min<std::uint32_t>(depth, 0xFFFF))});
        return tree.is_dir(n) && state.expanded[n];
    });
}

void drop_changes(ScanView& view) {
    view.changes.reset();
    if (view.folders.sort.key == SortKey::Change) view.folders.sort = SortState{};
    rebuild_rows(view);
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

std::string_view no_path_reason(const ScanData& data) {
    if (data.paths_on_disk) return {};
    if (!data.from_file.file.empty()) return tr("這個項目來自掃描檔，不在這台電腦的磁碟上");
    return tr("這個項目位於磁碟映像或未掛載的磁碟區內，在這台電腦上沒有路徑");
}

bool has_live_children(const FileTree& tree, NodeId folder) {
    return tree.files[folder] != 0 || tree.folders[folder] != 0;
}

bool counted_inline(const FileTree& tree, NodeId node) {
    return std::size_t{tree.files[node]} + tree.folders[node] < INLINE_PASS_NODES;
}

double fraction_of_parent(const FileTree& tree, NodeId node) {
    const NodeId parent = tree.parent[node] == NO_NODE ? node : tree.parent[node];
    if (tree.size[parent] == 0) return 0.0;
    return static_cast<double>(tree.size[node]) / static_cast<double>(tree.size[parent]);
}

namespace {

// Whether `n` is `above` or below it.
bool within(const FileTree& tree, NodeId n, NodeId above) {
    for (NodeId p = n; p != NO_NODE; p = tree.parent[p])
        if (p == above) return true;
    return false;
}

// The type table of the whole scan loses the subtree's types.
void follow(TypeTableState& table, const TreeChange& change) {
    std::visit(
        [&](const SubtreeRemoved& removed) {
            if (!table.rows || table.generation != change.before || !removed.types) return;
            std::vector<ExtStat> rows = std::move(*table.rows);
            subtract_types(rows, *removed.types);
            table.rows = ext_table_rows(std::move(rows), table.sort);
            table.generation = change.after;
        },
        change.what);
}

// A legend drawn for a folder above the subtree loses its types; a legend
// elsewhere keeps all of its own; one inside it is counted again. A zoom
// into the subtree goes back to the folder that held it.
void follow(TreemapState& map, const FileTree& tree, const TreeChange& change) {
    std::visit(
        [&](const SubtreeRemoved& removed) {
            if (within(tree, map.root, removed.node)) map.root = removed.parent;
            if (!map.legend_root || map.legend_generation != change.before) return;
            if (within(tree, removed.parent, *map.legend_root)) {
                if (!removed.types) return;
                subtract_types(map.legend, *removed.types);
                map.legend_generation = change.after;
            } else if (!within(tree, *map.legend_root, removed.node)) {
                map.legend_generation = change.after;
            }
        },
        change.what);
}

// The largest files are collected again; search results leave with the subtree.
void follow(FileListState& lists, const FileTree& tree, const TreeChange& change) {
    std::visit(
        [&](const SubtreeRemoved& removed) {
            lists.largest.reset();
            std::erase_if(lists.search_results, [&](NodeId n) { return within(tree, n, removed.node); });
        },
        change.what);
}

// Every panel of the view follows a change already made to its tree; the
// folder rows last, since they read the selection and the change overlay.
void follow(ScanView& view, const TreeChange& change) {
    const FileTree& tree = view.tree();
    follow(view.types, change);
    follow(view.treemap, tree, change);
    follow(view.lists, tree, change);
    std::visit([&](const SubtreeRemoved& removed) { view.selected = removed.parent; }, change.what);
    // The overlay's figures are of the tree as it was compared.
    if (view.changes) drop_changes(view);
    else rebuild_rows(view);
}

}  // namespace

std::uint64_t remove_subtree(ScanView& view, NodeId node, std::optional<std::vector<ExtStat>> types) {
    ScanData& data = *view.data;
    FileTree& tree = data.tree;
    // Not given (the task could not count them), a small subtree's types are
    // counted here; a large one's caches are counted afresh off this thread.
    if (!types && counted_inline(tree, node)) types = extension_stats(tree, data.index, node);
    SubtreeRemoved removed{node, tree.parent[node], tree.size[node], std::move(types)};
    tree.mark_deleted(node);
    for (NodeId p = removed.parent; p != NO_NODE; p = tree.parent[p]) data.index.sort_children_by_size(p, tree);
    const std::uint64_t size = removed.size;
    const std::uint64_t before = data.generation++;
    follow(view, TreeChange{before, data.generation, std::move(removed)});
    return size;
}
