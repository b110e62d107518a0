#include "app/scan_view.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <variant>

#include "model/file_lists.h"
#include "model/file_types.h"
#include "model/tree_graft.h"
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
    keep_in_view.reset();
    menu_node.reset();
}

ScanView make_scan_view(ScanOutcome&& outcome, Measure measure) {
    auto data = std::make_shared<ScanData>(ScanData{std::move(outcome.tree), std::move(outcome.index), outcome.elapsed,
                                                    outcome.used_mft, outcome.mft_denied, outcome.paths_on_disk, 0,
                                                    std::move(outcome.from_file), std::move(outcome.mft_device),
                                                    std::move(outcome.mft_error), outcome.unreadable_folders});
    data->state = outcome.stopped ? TreeState::Stopped : TreeState::Finished;
    ScanView view = make_scan_view(std::move(data), measure);
    view.options = std::move(outcome.options);
    if (outcome.root_extensions) {
        // The scan thread's totals serve the first frame of both the table and the legend.
        view.types.rows = ext_table_rows(*outcome.root_extensions, view.types.sort);
        view.treemap.legend = std::move(*outcome.root_extensions);
        largest_first(view.treemap.legend, measure);
        view.treemap.legend_root = 0;
    }
    return view;
}

ScanView make_scan_view(std::shared_ptr<ScanData> data, Measure measure) {
    ScanView view;
    view.measure = measure;
    view.data = std::move(data);
    view.folders.reset(view.tree().node_count());
    view.folders.sort = view.lists.sort = view.types.sort = default_sort(measure);
    rebuild_rows(view);
    return view;
}

void set_measure(ScanView& view, Measure measure) {
    if (view.measure == measure) return;
    const SortState before = default_sort(view.measure), after = default_sort(measure);
    view.measure = measure;
    // A list the user sorted keeps its order.
    for (SortState* sort : {&view.folders.sort, &view.lists.sort, &view.types.sort})
        if (*sort == before) *sort = after;
    rebuild_rows(view);
    largest_first(view.treemap.legend, measure);
    if (view.types.rows) view.types.rows = ext_table_rows(std::move(*view.types.rows), view.types.sort);
    FileListState& lists = view.lists;
    lists.largest.reset();
    if (lists.sort == after) sort_nodes(view.tree(), lists.search_results, lists.sort);
}

namespace {

// Folders opened by hand are few; past this many, the rest stay closed.
constexpr std::size_t MOST_OPEN_FOLDERS_FOUND = 10'000;

// Where the node `node` of `from`'s tree is in `to`'s, if it is there.
std::optional<NodeId> counterpart(const ScanView& from, const ScanView& to, bool same_ids, NodeId node) {
    if (node >= from.tree().node_count()) return std::nullopt;
    if (same_ids) return node < to.tree().node_count() ? std::optional(node) : std::nullopt;
    if (to.tree().node_count() == 0) return std::nullopt;
    return find_relative(to.tree(), to.index(), relative_path(from.tree(), node));
}

// The selection, the zoom, the highlight and the sort orders.
void carry_choices(const ScanView& from, ScanView& to, bool same_ids) {
    if (from.selected) to.selected = counterpart(from, to, same_ids, *from.selected);
    to.treemap.root = counterpart(from, to, same_ids, from.treemap.root).value_or(0);
    to.highlight_ext = from.highlight_ext;
    to.mode = from.mode;
    to.folders.sort = from.folders.sort.key == SortKey::Change ? default_sort(to.measure) : from.folders.sort;
    to.lists.sort = from.lists.sort;
    to.types.sort = from.types.sort;
    if (to.types.rows) sort_ext_rows(*to.types.rows, to.types.sort);
}

void carry_open_folders(const ScanView& from, ScanView& to, bool same_ids) {
    const PodArray<std::uint8_t>& open = from.folders.expanded;
    if (same_ids) {
        const std::size_t shared = std::min(open.size(), to.tree().node_count());
        std::copy(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(shared), to.folders.expanded.begin());
        return;
    }
    std::size_t found = 0;
    for (NodeId i = 0; i < open.size() && found < MOST_OPEN_FOLDERS_FOUND; ++i) {
        if (!open[i]) continue;
        ++found;
        if (const auto mapped = counterpart(from, to, false, i)) to.folders.expanded[*mapped] = 1;
    }
}

}  // namespace

void carry_over(const ScanView& from, ScanView& to, bool same_ids) {
    carry_choices(from, to, same_ids);
    carry_open_folders(from, to, same_ids);
    rebuild_rows(to);
}

void take_over(ScanView&& from, ScanView& to, bool same_ids) {
    to.folders.rows = std::move(from.folders.rows);
    carry_choices(from, to, same_ids);
    if (same_ids && from.folders.expanded.size() <= to.tree().node_count()) {
        // Past its end the array was never written: the folders there are closed.
        to.folders.expanded = std::move(from.folders.expanded);
        to.folders.expanded.grow_uninitialized(to.tree().node_count());
    } else {
        carry_open_folders(from, to, same_ids);
    }
    rebuild_rows(to);
}

void advance_view(ScanView& view, std::shared_ptr<ScanData> next) {
    if (view.data->ids_carry_over && next->ids_carry_over && next->tree.node_count() >= view.tree().node_count()) {
        // The tree only grew: what the view holds by id stays as it is.
        view.data = std::move(next);
        view.folders.expanded.grow_uninitialized(view.tree().node_count());
        rebuild_rows(view);
        return;
    }
    ScanView moved = make_scan_view(std::move(next), view.measure);
    moved.key = view.key;
    moved.source = view.source;
    moved.following = view.following;
    take_over(std::move(view), moved, false);
    view = std::move(moved);
}

void rebuild_rows(ScanView& view) {
    FolderTreeState& state = view.folders;
    auto& rows = state.rows;
    rows.clear();
    state.rows_generation = view.data->generation;
    const FileTree& tree = view.tree();
    const ChildIndex& index = view.index();
    const bool stored_order = state.sort == default_sort(view.measure) && index.order == view.measure;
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
    if (view.folders.sort.key == SortKey::Change) view.folders.sort = default_sort(view.measure);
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

RefreshOffer refresh_offer(const ScanView& view, NodeId folder) {
    const ScanData& data = *view.data;
    // The MFT is read whole or not at all.
    RefreshOffer offer{data.used_mft ? "重新整理（重新讀取整個磁碟區）" : "重新整理", {}};
    if (!data.from_file.file.empty()) offer.why_not = no_path_reason(data);
    // A running scan's tree is replaced by its next snapshot: nothing to graft into.
    else if (data.state == TreeState::Reading) offer.why_not = tr("等掃描結束後才能使用");
    else if (data.tree.flags[folder] & NODE_EXCLUDED) offer.why_not = tr("這個資料夾被掃描排除，沒有讀取");
    return offer;
}

bool has_live_children(const FileTree& tree, NodeId folder) {
    return tree.files[folder] != 0 || tree.folders[folder] != 0;
}

bool counted_inline(const FileTree& tree, NodeId node) {
    return std::size_t{tree.files[node]} + tree.folders[node] < INLINE_PASS_NODES;
}

double fraction_of_parent(const FileTree& tree, NodeId node, Measure measure) {
    const PodArray<std::uint64_t>& sizes = measured(tree, measure);
    const NodeId parent = tree.parent[node] == NO_NODE ? node : tree.parent[node];
    if (sizes[parent] == 0) return 0.0;
    return static_cast<double>(sizes[node]) / static_cast<double>(sizes[parent]);
}

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Whether `n` is `above` or below it.
bool within(const FileTree& tree, NodeId n, NodeId above) {
    for (NodeId p = n; p != NO_NODE; p = tree.parent[p])
        if (p == above) return true;
    return false;
}

}  // namespace

void keep_in_treemap(ScanView& view, NodeId node) {
    const FileTree& tree = view.tree();
    if (node >= tree.node_count()) return;
    NodeId& root = view.treemap.root;
    while (root != NO_NODE && !within(tree, node, root)) root = tree.parent[root];
    if (root == NO_NODE) root = 0;
}

std::size_t moved_row(std::optional<std::size_t> current, std::size_t count, ListMove move, std::size_t page) {
    if (count == 0) return 0;
    const std::size_t last = count - 1;
    page = std::max<std::size_t>(page, 1);
    // Nothing selected yet: the first step lands on the first row (End on the last).
    if (!current || *current > last) return move == ListMove::End ? last : 0;
    const std::size_t at = *current;
    switch (move) {
        case ListMove::Up: return at == 0 ? 0 : at - 1;
        case ListMove::Down: return std::min(last, at + 1);
        case ListMove::PageUp: return at < page ? 0 : at - page;
        case ListMove::PageDown: return std::min(last, at + page);
        case ListMove::Home: return 0;
        case ListMove::End: return last;
    }
    return at;
}

namespace {

// Whether `n` was below the grafted folder before: an old node, gone now.
bool replaced(const FileTree& tree, const SubtreeGrafted& g, NodeId n) {
    return n != g.node && n < g.first_new && within(tree, n, g.node);
}

// What stands in the fresh subtree where the replaced node `old` stood (the
// same names below the folder), if anything does.
std::optional<NodeId> counterpart(const FileTree& tree, const ChildIndex& index, const SubtreeGrafted& g, NodeId old) {
    std::vector<NodeId> chain;
    for (NodeId n = old; n != g.node; n = tree.parent[n]) chain.push_back(n);
    NodeId at = g.node;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const std::string_view name = tree.name(*it);
        std::optional<NodeId> found;
        for (const NodeId c : index.children_of(at))
            if (!tree.is_deleted(c) && tree.name(c) == name) {
                found = c;
                break;
            }
        if (!found) return std::nullopt;
        at = *found;
    }
    return at;
}

// The type table of the whole scan loses the subtree's types, and gains a
// grafted one's.
void follow(TypeTableState& table, const TreeChange& change) {
    if (!table.rows || table.generation != change.before) return;
    std::visit(Overloaded{
                   [&](const SubtreeRemoved& removed) {
                       if (!removed.types) return;
                       std::vector<ExtStat> rows = std::move(*table.rows);
                       subtract_types(rows, *removed.types);
                       table.rows = ext_table_rows(std::move(rows), table.sort);
                       table.generation = change.after;
                   },
                   [&](const SubtreeGrafted& grafted) {
                       if (!grafted.old_types || !grafted.new_types) return;
                       std::vector<ExtStat> rows = std::move(*table.rows);
                       subtract_types(rows, *grafted.old_types);
                       add_types(rows, *grafted.new_types);
                       table.rows = ext_table_rows(std::move(rows), table.sort);
                       table.generation = change.after;
                   },
               },
               change.what);
}

// A legend drawn for a folder above the subtree loses its types (and gains a
// grafted one's); a legend elsewhere keeps all of its own; one inside it is
// counted again. A zoom into the subtree goes back to the folder that held
// it, or to the same folder in a grafted one.
void follow(TreemapState& map, const FileTree& tree, const ChildIndex& index, Measure measure,
            const TreeChange& change) {
    const bool legend_current = map.legend_root && map.legend_generation == change.before;
    std::visit(Overloaded{
                   [&](const SubtreeRemoved& removed) {
                       if (within(tree, map.root, removed.node)) map.root = removed.parent;
                       if (!legend_current) return;
                       if (within(tree, removed.parent, *map.legend_root)) {
                           if (!removed.types) return;
                           subtract_types(map.legend, *removed.types, measure);
                           map.legend_generation = change.after;
                       } else if (!within(tree, *map.legend_root, removed.node) && !removed.links_moved) {
                           map.legend_generation = change.after;
                       }
                   },
                   [&](const SubtreeGrafted& grafted) {
                       if (replaced(tree, grafted, map.root))
                           map.root = counterpart(tree, index, grafted, map.root).value_or(grafted.node);
                       // A folder found to be a file now has no map of its own.
                       if (!tree.is_dir(map.root) && tree.parent[map.root] != NO_NODE) map.root = tree.parent[map.root];
                       if (!legend_current) return;
                       const NodeId legend_root = *map.legend_root;
                       if (legend_root == grafted.node) {
                           if (!grafted.new_types) return;
                           map.legend = *grafted.new_types;
                           largest_first(map.legend, measure);
                           map.legend_generation = change.after;
                       } else if (within(tree, grafted.node, legend_root)) {
                           if (!grafted.old_types || !grafted.new_types) return;
                           subtract_types(map.legend, *grafted.old_types, measure);
                           add_types(map.legend, *grafted.new_types, measure);
                           map.legend_generation = change.after;
                       } else if (!within(tree, legend_root, grafted.node) && !grafted.links_moved) {
                           map.legend_generation = change.after;
                       }
                   },
               },
               change.what);
}

// The largest files are collected again; search results leave with the
// subtree (the fresh part of a grafted one is searched again by the caller).
void follow(FileListState& lists, const FileTree& tree, const TreeChange& change) {
    lists.largest.reset();
    std::visit(Overloaded{
                   [&](const SubtreeRemoved& removed) {
                       std::erase_if(lists.search_results, [&](NodeId n) { return within(tree, n, removed.node); });
                   },
                   [&](const SubtreeGrafted& grafted) {
                       std::erase_if(lists.search_results, [&](NodeId n) { return replaced(tree, grafted, n); });
                       if (lists.menu_node && replaced(tree, grafted, *lists.menu_node)) lists.menu_node.reset();
                   },
               },
               change.what);
}

// The folder rows grow with the tree; folders open below a grafted one stay
// open where the fresh subtree has them.
void follow(FolderTreeState& state, const FileTree& tree, const ChildIndex& index, const TreeChange& change) {
    const auto* grafted = std::get_if<SubtreeGrafted>(&change.what);
    if (!grafted) return;
    const std::size_t had = state.expanded.size();
    if (had < tree.node_count()) {
        state.expanded.grow_uninitialized(tree.node_count());
        std::fill(state.expanded.begin() + had, state.expanded.end(), std::uint8_t{0});
    }
    for (const VisibleRow& row : state.rows)
        if (state.expanded[row.node] && replaced(tree, *grafted, row.node))
            if (const auto now = counterpart(tree, index, *grafted, row.node)) state.expanded[*now] = 1;
    if (state.menu_node && replaced(tree, *grafted, *state.menu_node)) state.menu_node.reset();
}

// Every panel of the view follows a change already made to its tree; the
// folder rows last, since they read the selection and the change overlay.
void follow(ScanView& view, const TreeChange& change) {
    const FileTree& tree = view.tree();
    const ChildIndex& index = view.index();
    follow(view.types, change);
    follow(view.treemap, tree, index, view.measure, change);
    follow(view.lists, tree, change);
    follow(view.folders, tree, index, change);
    std::visit(Overloaded{
                   [&](const SubtreeRemoved& removed) { view.selected = removed.parent; },
                   [&](const SubtreeGrafted& grafted) {
                       if (view.selected && replaced(tree, grafted, *view.selected))
                           view.selected = counterpart(tree, index, grafted, *view.selected).value_or(grafted.node);
                   },
               },
               change.what);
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
    if (data.unreadable_folders != 0) data.unreadable_folders = count_unreadable_folders(tree);
    for (NodeId p = removed.parent; p != NO_NODE; p = tree.parent[p]) data.index.sort_children_by_size(p, tree);
    const std::uint64_t size = removed.size;
    const std::uint64_t before = data.generation++;
    follow(view, TreeChange{before, data.generation, std::move(removed)});
    return size;
}

bool graft_folder(ScanView& view, NodeId folder, FolderRescan& fresh) {
    ScanData& data = *view.data;
    FileTree& tree = data.tree;
    // The old subtree's types while they are there to count; a large one's
    // lists are counted afresh off this thread instead.
    std::optional<std::vector<ExtStat>> old_types;
    if (counted_inline(tree, folder)) old_types = extension_stats(tree, data.index, folder);
    const bool fresh_unreadable = count_unreadable_folders(fresh.tree) != 0;
    // Names outside of files that gained a name inside since the scan join
    // the list, so the graft counts each such file once.
    std::vector<LinkedName> since = names_linked_since(tree, folder, fresh.tree);
    tree.linked_names.insert(tree.linked_names.end(), since.begin(), since.end());
    const std::optional<GraftResult> grafted =
        graft_subtree(tree, data.index, folder, fresh.tree, fresh.index, fresh.own_modified);
    if (!grafted) return false;
    SubtreeGrafted change{folder, grafted->first_new, std::move(old_types), std::move(fresh.types),
                          grafted->links_moved};
    // Counted with the walk's own choice of names, which the tree overruled.
    if (change.links_moved) change.old_types = change.new_types = std::nullopt;
    // Folders read now that could not be before, or the other way round.
    if (data.unreadable_folders != 0 || fresh_unreadable) data.unreadable_folders = count_unreadable_folders(tree);
    const std::uint64_t before = data.generation++;
    follow(view, TreeChange{before, data.generation, std::move(change)});
    return true;
}

std::uint64_t remove_gone_folder(ScanView& view, NodeId folder, std::span<const std::uint32_t> own_modified) {
    ScanData& data = *view.data;
    FileTree& tree = data.tree;
    std::optional<std::vector<ExtStat>> types;
    if (counted_inline(tree, folder)) types = extension_stats(tree, data.index, folder);
    SubtreeRemoved removed{folder, tree.parent[folder], tree.size[folder], std::move(types)};
    remove_vanished(tree, data.index, folder, own_modified, removed.links_moved);
    if (removed.links_moved) removed.types.reset();
    const std::uint64_t size = removed.size;
    const std::uint64_t before = data.generation++;
    follow(view, TreeChange{before, data.generation, std::move(removed)});
    return size;
}
