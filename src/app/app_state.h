#pragma once

// The one application record. Only the UI thread touches an AppState;
// background work reaches it through the task board, polled at the start of
// every frame, and panels change it only through the requests of view_action.h.

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/font_atlas.h"
#include "app/scan_ref.h"
#include "app/scan_view.h"
#include "app/task_board.h"
#include "app/theme.h"
#include "app/ui.h"
#include "insights/analysis.h"
#include "insights/snapshot_catalog.h"
#include "platform/drives.h"
#include "platform/trash.h"

inline constexpr const char* APP_TITLE = "Ombrel Disk";
inline constexpr const char* APP_VERSION = "0.6.0";
// The About window's link.
inline constexpr const char* APP_WEBSITE = "https://ombrel-disk.org/";
inline constexpr const char* APP_WEBSITE_LABEL = "ombrel-disk.org";

// How long the transient status text stays, in whole seconds.
inline constexpr int STATUS_SECONDS = 8;

// An item awaiting the user's confirmation before it goes to the trash.
struct PendingDelete {
    ScanRef item;
    double asked_at = 0;  // ImGui's clock when the question was asked
    // The item and the folders leading to it as they were when asked (or why
    // they could not be taken for the scanned ones): the move goes ahead only
    // while they still are.
    std::expected<TrashItem, TrashError> target{};
};

struct StatusMessage {
    std::string text;
    std::chrono::steady_clock::time_point set_at;
};

// What the next scan leaves out, and whether it enters other mounts.
struct ScanSettings {
    std::vector<std::string> patterns;
    bool caches = false;        // folders holding a CACHEDIR.TAG
    bool cross_mounts = false;  // file systems mounted inside the tree
    bool any() const { return caches || !patterns.empty(); }  // anything left out
    bool operator==(const ScanSettings&) const = default;
};

// What the settings file keeps, and what follows from it.
struct Preferences {
    ThemePreference theme = ThemePreference::System;
    bool desktop_dark = true;  // what System follows
    bool search_exact = false;
    // What sizes are: space on disk or apparent size (setting `measure`).
    Measure measure = Measure::Disk;
    // As last read or saved; a scan reads the file itself, so the status bar
    // follows a hand edit from the next scan on.
    ScanSettings scan;
};

// The window's arrangement, in points where it is a size.
struct Layout {
    bool treemap_shown = true;
    float treemap_height = 300;
    bool treemap_resized = false;  // the user dragged its splitter
    float side_width = 380;
    bool side_open_when_narrow = false;  // the type table, on a window under NARROW_WINDOW_WIDTH
};

// Points. Under this width the type table folds behind a toggle.
inline constexpr float NARROW_WINDOW_WIDTH = 1000.0f;
// What the treemap leaves for the central panel when the window is short.
inline constexpr float MIN_CENTRAL_HEIGHT = 200.0f;
// Until its splitter is dragged, the treemap leaves the central panel at
// least this share of the window's height: at 800 x 600 the folder tree's
// rows keep over a third of the window.
inline constexpr float DEFAULT_CENTRAL_SHARE = 0.5f;
// Points: the bars between the panels that the pointer drags.
inline constexpr float SPLITTER_WIDTH = 6.0f;

// The scan options window, while open: what it edits, saved only on its
// Save button.
struct ScanOptionsDialog {
    std::string patterns;  // the text box: one pattern a line
    bool exclude_caches = false;
    bool cross_mounts = false;
    std::string error;     // why the last Save was refused
};

struct Dialogs {
    bool about = false;
    bool analysis = false;
    std::optional<PendingDelete> pending_delete;
    std::optional<ScanOptionsDialog> scan_options;
    std::optional<std::string> open_file;  // the Open scan file window's path box
};

// The scans kept side by side, and which one is shown.
struct Views {
    // The source shown, as the path box and the drives name it; it may have
    // no scan yet.
    std::string current_path = "/";
    std::map<ScanKey, ScanView> scans;  // finished scans
    // Running scans shown as they grow: a source without a whole tree to show
    // (never scanned, or its last scan stopped) shows its running scan's
    // latest snapshot (see scan_task.h).
    std::map<ScanKey, ScanView> live;
    // Every source asked for, with its scan's key, kept across rescans.
    std::map<std::string, ScanKey, std::less<>> keys;
    ScanKey next_key = 1;
    std::set<ScanKey> scan_files;  // scans read from a scan file, read again on Rescan
    // Why the last scan of a source gave nothing to show (it does not exist,
    // is a file, cannot be read), until it is scanned again.
    std::map<std::string, std::string, std::less<>> failures;
    std::vector<DriveInfo> drives;
};

// The key of the scan of `source`; a source never asked for gets a new one.
ScanKey scan_key(Views& views, std::string_view source);
// The finished scan of `source`, if any.
ScanView* find_view(Views& views, std::string_view source);
const ScanView* find_view(const Views& views, std::string_view source);
// Shows `view` as the scan of `source`, in place of an earlier one.
ScanView& put_view(Views& views, std::string_view source, ScanView view);

// What the analysis window shows; its tasks are on the board.
struct AnalysisState {
    std::string snapshot_path;               // for saving and comparing; edited in the window
    // The path the program proposed (on the Desktop, named by the time), and
    // the file the last save under it went to: while the path box holds
    // either, a save takes the first free name after the proposed one; a
    // path typed is saved there or refused, never replaced.
    std::string suggested_snapshot_path;
    std::string suggested_snapshot_saved;
    // The snapshot a comparison reads. Until the user types or picks one it
    // is the newest snapshot of the folder shown among those found.
    std::string compare_path;
    bool compare_path_chosen = false;
    std::string chosen_for;  // the scanned folder shown when it was chosen; none: any
    // Where the last save went (setting `snapshot_folder`, else the Desktop),
    // and the snapshots found there, newest first.
    std::string snapshot_folder;
    std::vector<FoundSnapshot> found_snapshots;
    bool snapshots_stale = true;       // the folder is to be read again
    std::string snapshots_listed_for;  // the scanned path compare_path was proposed for
    std::string snapshots_root;        // its root as a snapshot records it, once known
    std::optional<std::string> results_for;  // the root path of the tree the last job read
    ScanRef results_of;                      // the scan and tree it read
    AnalysisKind kind = AnalysisKind::SaveSnapshot;  // the tool last started
    std::string status;                      // an error, "The analysis stopped" or the export's outcome
    // The last result, never an error; shared with the export writing it.
    std::shared_ptr<const AnalysisResult> result;
    std::shared_ptr<const ScanData> result_tree;  // the tree a duplicate report's nodes are of
};

// The top bar's own text fields.
struct TopBarState {
    std::string path_input = "/";
    std::string search_text;
    ScanKey search_of = NO_SCAN;  // the scan whose query the box was last given
    bool focus_search = false;  // Ctrl+F: focus the search box next frame
};

// `ombrel-disk --compare FILE PATH`: the changes since FILE, shown once the
// scan of PATH is in.
struct CompareAtStart {
    ScanKey scan = NO_SCAN;
    std::string snapshot;
};

struct AppState {
    Preferences prefs;
    Layout layout;
    Dialogs dialogs;
    TaskBoard tasks;
    AnalysisState analysis;
    Views views;
    TopBarState top_bar;
    std::optional<StatusMessage> status;
    std::optional<CompareAtStart> compare_at_start;

    FontState fonts;
    UiContext ui;                            // refreshed at the start of every frame
    std::optional<bool> styled_dark;         // the ImGui style last applied
    std::optional<double> repaint_after;     // seconds; none = wait for input
    std::chrono::steady_clock::time_point now;  // this frame's instant
    // Files dropped on the window since the last frame: opened as scan files.
    std::vector<std::string> dropped;
    // The command that opens a volume with administrator rights, the device
    // appended (pkexec and the opener; tests run the opener directly).
    std::vector<std::string> volume_opener;
};

void set_status(AppState& app, std::string text);
// Whether the status text is still shown at app.now (under 8 whole seconds old).
bool status_visible(const AppState& app);
bool effective_dark(const AppState& app);

// The status bar's summary of a finished scan (seconds with two decimals),
// its total in the view's measure.
std::string scan_summary_text(const ScanView& view);

// The scan shown: a running scan's view while it grows (see Views::live),
// else the finished one, if any.
ScanView* current_view(AppState& app);
const ScanView* current_view(const AppState& app);
// The view of the scan `ref` names if it still holds the tree `ref` was taken
// from (no rescan or newer snapshot replaced it).
ScanView* view_holding(AppState& app, const ScanRef& ref);
const ScanView* view_holding(const AppState& app, const ScanRef& ref);
// A reference to `node` of the view's scan and tree.
ScanRef ref_to(const ScanView& view, NodeId node);

