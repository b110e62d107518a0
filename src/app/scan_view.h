#pragma once

// The browsing record of one finished scan: its tree and everything the views
// remember about it (expansion, selection, sort orders, cached lists), so
// switching between scanned paths loses nothing. The functions here are the
// views' logic; they include nothing of the GUI and run headless.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/scan_ref.h"
#include "app/textures.h"
#include "app/tree_change.h"
#include "insights/change_overlay.h"
#include "model/child_index.h"
#include "model/file_tree.h"
#include "model/node_sort.h"
#include "model/pod_array.h"
#include "model/scan_data.h"
#include "platform/history_files.h"
#include "scanner/scan_driver.h"
#include "treemap/treemap_layout.h"

inline constexpr float ROW_HEIGHT = 22.0f;  // points, every list row and header

enum class ViewMode { Folders, Largest, Search };

struct VisibleRow {
    NodeId node;
    std::uint16_t depth;  // the root is 0; deeper rows are drawn at the deepest indent
};

// The treemap's raster and what it was drawn from, rebuilt only when the key
// (size in pixels, root, highlighted type, the tree's generation) changes.
struct TreemapCache {
    // The colours' source in change mode, held so another overlay can never
    // take its address while the raster shows this one.
    std::shared_ptr<const ChangeOverlay> changes;
    int width = 0;
    int height = 0;
    NodeId root = 0;
    std::optional<std::string> highlight_ext;
    std::uint64_t generation = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<HitRect> hits;
    std::vector<LabelItem> labels;
    Texture texture;
};

// Each panel's memory of one scan, and how it follows a change of the tree.
struct FolderTreeState {
    // Page-mapped like the tree's columns: a million rows appear at once when a
    // large folder opens, and fresh pages arrive 2 MiB at a time.
    PodArray<std::uint8_t> expanded;  // one per node
    PodArray<VisibleRow> rows;
    std::uint64_t rows_generation = 0;  // of the tree the rows were built from
    SortState sort;
    std::optional<std::size_t> scroll_to_row;  // centred in the next frame
    std::optional<NodeId> menu_node;           // the row whose right-click menu is open
    void reset(std::size_t node_count);         // only the root expanded
};

struct TreemapState {
    NodeId root = 0;
    std::optional<TreemapCache> cache;
    std::vector<ExtStat> legend;
    std::optional<NodeId> legend_root;
    std::uint64_t legend_generation = 0;
};

// The largest files and the name search: their lists come with those views.
struct FileListState {
    std::string query;
    std::vector<NodeId> search_results;
    bool too_many_results = false;
    std::optional<std::vector<NodeId>> largest;
    std::uint64_t largest_generation = 0;  // of the tree `largest` was built from
    SortState sort;
    std::optional<NodeId> menu_node;  // the row whose right-click menu is open
};

struct TypeTableState {
    std::optional<std::vector<ExtStat>> rows;  // of the whole scan, in display order
    std::uint64_t generation = 0;              // of the tree the rows were built from
    SortState sort;
};

// A snapshot comparison laid over the scan, while the user keeps it on and
// the tree stays as it was compared.
struct ChangeView {
    std::shared_ptr<const ChangeOverlay> overlay;
    bool treemap_colours = true;   // the treemap coloured by change, not by type
};

struct ScanView {
    ScanKey key = NO_SCAN;
    std::string source;  // what was scanned, as the path box shows it
    std::shared_ptr<ScanData> data;
    std::optional<NodeId> selected;
    // The file-type highlight, shared by the treemap's legend and the type
    // table: lower case, "" for files without an extension.
    std::optional<std::string> highlight_ext;

    FolderTreeState folders;
    TreemapState treemap;
    FileListState lists;
    TypeTableState types;
    std::optional<ChangeView> changes;
    // This path's kept scans, newest first, as the history task listed them
    // once it kept this one: what the analysis window offers to compare with.
    std::vector<KeptScan> kept;

    const FileTree& tree() const { return data->tree; }
    const ChildIndex& index() const { return data->index; }
};

// A fresh view: the root expanded, its children largest first.
ScanView make_scan_view(ScanOutcome&& outcome);

// Flattens the expanded part of the tree, depth first, siblings in the folder
// tree's sort order (the index's own order for Size descending), deleted nodes
// left out.
void rebuild_rows(ScanView& view);
// The change overlay turned off: the tree leaves its order by change.
void drop_changes(ScanView& view);

// After a move to the trash: the node leaves the tree, its ancestors' totals
// drop and every panel follows. `types` are the node's totals by type
// (extension_stats), counted here for a small subtree when not given. Returns
// the size the node had.
std::uint64_t remove_subtree(ScanView& view, NodeId node, std::optional<std::vector<ExtStat>> types = std::nullopt);

// Why the items of the tree have no path on this system (a disk image or an
// unmounted volume, a scan file); empty when they have.
std::string_view no_path_reason(const ScanData& data);

// A panel counts a subtree of up to this many nodes while it draws (a few
// milliseconds at most); a larger one on a task (see panel_tasks.h).
inline constexpr std::size_t INLINE_PASS_NODES = 200'000;
bool counted_inline(const FileTree& tree, NodeId node);

// Whether a folder has anything left below it to open: a folder whose items
// all went to the trash keeps them in the index, deleted.
bool has_live_children(const FileTree& tree, NodeId folder);

// Expands every ancestor of `node` and returns its row, if it has one.
std::optional<std::size_t> reveal_node(ScanView& view, NodeId node);

// The fraction the "% of parent" column shows: the root counts against
// itself; a parent of size 0 gives 0.
double fraction_of_parent(const FileTree& tree, NodeId node);
