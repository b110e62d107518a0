#pragma once

// The browsing record of one finished scan: its tree and everything the views
// remember about it (expansion, selection, sort orders, cached lists), so
// switching between scanned paths loses nothing. The functions here are the
// views' logic; they include nothing of the GUI and run headless.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
#include "scanner/scan_feed.h"
#include "treemap/treemap_layout.h"

inline constexpr float ROW_HEIGHT = 22.0f;  // points, every list row and header

enum class ViewMode { Folders, Largest, Search };

struct VisibleRow {
    NodeId node;
    std::uint16_t depth;  // the root is 0; deeper rows are drawn at the deepest indent
};

// The treemap's raster and what it was drawn from, rebuilt only when the key
// (size in pixels, root, highlighted type, the tree's generation, the
// measure) changes.
struct TreemapCache {
    // The colours' source in change mode, held so another overlay can never
    // take its address while the raster shows this one.
    std::shared_ptr<const ChangeOverlay> changes;
    int width = 0;
    int height = 0;
    NodeId root = 0;
    std::optional<std::string> highlight_ext;
    std::uint64_t generation = 0;
    Measure measure = Measure::Disk;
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
    std::optional<std::size_t> keep_in_view;   // scrolled just into view in the next frame
    float scroll_y = 0;                        // the rows' scroll as last drawn, in pixels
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
    bool exact = false;  // the Exact setting `query` was searched with
    std::vector<NodeId> search_results;
    bool too_many_results = false;
    std::optional<std::vector<NodeId>> largest;
    std::uint64_t largest_generation = 0;  // of the tree `largest` was built from
    SortState sort;
    std::optional<NodeId> menu_node;  // the row whose right-click menu is open
    std::optional<std::size_t> keep_in_view;  // the list shown: scrolled just into view in the next frame
    float scroll_y = 0;                       // the list's scroll as last drawn, in pixels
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
    // How the scan read the disk: a folder of it is read again the same way.
    ScanOptions options;
    // What every panel's sizes are: the window's choice, which this view
    // takes up (set_measure) when it is shown.
    Measure measure = Measure::Disk;
    std::optional<NodeId> selected;
    // The panel shown beside the treemap: each scan keeps its own, and a new
    // scan opens on its folder tree.
    ViewMode mode = ViewMode::Folders;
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
    // A running scan's view (Views::live): the feed of the scan it follows.
    std::weak_ptr<const ScanFeed> following;

    const FileTree& tree() const { return data->tree; }
    const ChildIndex& index() const { return data->index; }
};

// A fresh view: the root expanded, its children largest first by `measure`.
ScanView make_scan_view(ScanOutcome&& outcome, Measure measure = Measure::Disk);
ScanView make_scan_view(std::shared_ptr<ScanData> data, Measure measure = Measure::Disk);

// The view's panels measure by `measure` from now on: the lists left in
// their default order take the measure's, the rows are built again, the
// type totals sorted again; the treemap follows its cache's key and the
// largest files are collected again. Nothing passes over the whole tree.
void set_measure(ScanView& view, Measure measure);
// Whether the view shows a scan still running: what needs the whole tree
// (moving to the trash, exports, the search, the analyses) waits for its end.
inline bool still_reading(const ScanView& view) { return view.data->state == TreeState::Reading; }

// What the user did in `from` carried over to `to`, another tree of the same
// source: the selection, the open folders, the treemap's zoom and highlight,
// the sort orders. `same_ids`: the nodes keep their ids from one tree to the
// other (a walk's trees as it grows); else they are found by their paths.
void carry_over(const ScanView& from, ScanView& to, bool same_ids);
// The same when `from` goes away: its row list (and, with the same ids, its
// open folders) become `to`'s, so a million open rows are not laid out in
// fresh memory again.
void take_over(ScanView&& from, ScanView& to, bool same_ids);

// A running scan's view moved on to its newer snapshot `next`, keeping what
// the user did in it.
void advance_view(ScanView& view, std::shared_ptr<ScanData> next);

// Flattens the expanded part of the tree, depth first, siblings in the folder
// tree's sort order (the index's own order for the default order of the
// index's measure), deleted nodes left out.
void rebuild_rows(ScanView& view);
// The change overlay turned off: the tree leaves its order by change.
void drop_changes(ScanView& view);

// After a move to the trash: the node leaves the tree, its ancestors' totals
// drop and every panel follows. `types` are the node's totals by type
// (extension_stats), counted here for a small subtree when not given. Returns
// the size the node had.
std::uint64_t remove_subtree(ScanView& view, NodeId node, std::optional<std::vector<ExtStat>> types = std::nullopt);

// A folder read again in place (a refresh, see model/tree_graft.h): the
// fresh subtree takes the old one's place, every total above it is corrected
// and every panel follows. The folder keeps its id; a selection, a treemap
// zoom and open folders below it move to the same places in the fresh
// subtree where it has them, else to the folder. Search results inside it
// leave (the caller searches again). Returns false, nothing changed, when the
// tree has no room for the fresh nodes.
bool graft_folder(ScanView& view, NodeId folder, FolderRescan& fresh);
// A folder found gone when read again: it leaves as a moved item does, and
// the newest times above it are worked out again from `own_modified` (see
// ReadBelow). Returns the size it had.
std::uint64_t remove_gone_folder(ScanView& view, NodeId folder, std::span<const std::uint32_t> own_modified);

// What a folder's menu offers to read the folder again: a label (a message
// key) that says what will be read, and why it cannot be where it cannot (the
// items of a scan file are another machine's; a folder the scan left out was
// never read). Empty `why_not`: offered.
struct RefreshOffer {
    std::string_view label;
    std::string_view why_not;
};
RefreshOffer refresh_offer(const ScanView& view, NodeId folder);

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

// A selection outside the treemap's folder takes the treemap out to the
// nearest folder that holds both, so what is selected is always on the map.
void keep_in_treemap(ScanView& view, NodeId node);

// Where the list keys take the selection in a list of `count` rows showing
// `page` rows at once, from `current` (none: nothing of the list selected).
enum class ListMove { Up, Down, PageUp, PageDown, Home, End };
std::size_t moved_row(std::optional<std::size_t> current, std::size_t count, ListMove move, std::size_t page);

// Expands every ancestor of `node` and returns its row, if it has one.
std::optional<std::size_t> reveal_node(ScanView& view, NodeId node);

// The fraction the "% of parent" column shows, by `measure`: the root counts
// against itself; a parent of size 0 gives 0.
double fraction_of_parent(const FileTree& tree, NodeId node, Measure measure);
