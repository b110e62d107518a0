#pragma once

// The one application record. Only the UI thread touches an AppState;
// background work reaches it through one-shot channels polled at the start of
// every frame, and panels change it only through the requests of view_action.h.

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/fonts.h"
#include "app/scan_view.h"
#include "app/ui.h"
#include "app/view_action.h"
#include "insights/analysis.h"
#include "insights/folder_csv.h"
#include "jobs/job.h"
#include "model/file_lists.h"
#include "platform/drives.h"
#include "scanner/scan_driver.h"

inline constexpr const char* APP_TITLE = "Ombrel Disk";
inline constexpr const char* APP_VERSION = "0.6.0";
// The About window's link.
inline constexpr const char* APP_WEBSITE = "https://ombrel-disk.org/";
inline constexpr const char* APP_WEBSITE_LABEL = "ombrel-disk.org";

// How long the transient status text stays, in whole seconds.
inline constexpr int STATUS_SECONDS = 8;

std::string_view theme_setting_value(ThemePreference theme);  // "dark", "light", "system"
ThemePreference theme_from_setting(const std::optional<std::string>& value);

// An item awaiting the user's confirmation before it goes to the trash.
struct PendingDelete {
    std::string path;  // the scan it belongs to
    NodeId node;
    // The tree the node id is of: a rescan of the path meanwhile brings a new
    // tree, in which the same id names another item.
    std::weak_ptr<const ScanData> data;
};

struct StatusMessage {
    std::string text;
    std::chrono::steady_clock::time_point set_at;
};

// What the settings file keeps, and what follows from it.
struct Preferences {
    ThemePreference theme = ThemePreference::System;
    bool desktop_dark = true;  // what System follows
    bool search_exact = false;
};

// The window's arrangement, in points where it is a size.
struct Layout {
    ViewMode view_mode = ViewMode::Folders;
    bool treemap_shown = true;
    float treemap_height = 300;
    float side_width = 380;
    bool side_open_when_narrow = false;  // the type table, on a window under NARROW_WINDOW_WIDTH
};

// Points. Under this width the type table folds behind a toggle.
inline constexpr float NARROW_WINDOW_WIDTH = 1000.0f;
// What the treemap leaves for the central panel when the window is short.
inline constexpr float MIN_CENTRAL_HEIGHT = 200.0f;

struct Dialogs {
    bool about = false;
    bool analysis = false;
    std::optional<PendingDelete> pending_delete;
};

// What a finished move tells the window: the totals by type of the files it
// took, counted on the job before the move, so the type table and the legend
// need not count the whole tree again.
struct TrashMoved {
    std::optional<std::vector<ExtStat>> types;  // none when they could not be counted
};

// A move to the trash under way: what it moves, taken when the user confirmed.
struct TrashJob {
    std::string scan_path;  // the scan the item belongs to
    std::string full_path;
    NodeId node;
    std::weak_ptr<const ScanData> data;  // the tree the node id is of
    Job<std::expected<TrashMoved, std::string>> job;
};

// An analysis tool at work on a scan's tree, which it holds: a rescan
// replaces the view's tree, not this one. While it runs, a move to the trash
// waits before it corrects this tree (see poll_item_jobs).
struct AnalysisJob {
    AnalysisKind kind = AnalysisKind::SaveSnapshot;
    std::shared_ptr<const ScanData> data;
    Job<AnalysisResult> job;
};

// The change overlay worked out for one scan, on the tree it holds.
struct OverlayJob {
    std::string scan_path;
    std::shared_ptr<const ScanData> data;
    Job<std::expected<ChangeOverlay, std::string>> job;
};

// A name search over one scan's tree, which it holds; a new search replaces it.
struct SearchJob {
    std::string scan_path;
    std::shared_ptr<const ScanData> data;
    std::string query;  // as typed
    SortState sort;     // the results' order
    ViewMode mode;      // the central panel's when it started: another choice since stays
    Job<SearchResults> job;
};

// Every background job of the window; at most one move to the trash, one
// export, one analysis, one export of its results, one overlay and one
// search at a time.
struct Jobs {
    ScanJobs scans;
    std::optional<TrashJob> trash;
    std::optional<Job<std::expected<CsvExported, std::string>>> export_csv;
    std::shared_ptr<const ScanData> export_reads;  // the tree the export copies, on its own thread
    std::optional<AnalysisJob> analysis;
    std::optional<Job<std::expected<std::string, std::string>>> analysis_export;  // the file written
    std::optional<OverlayJob> overlay;
    std::optional<SearchJob> search;
};

// Whether any job runs: the window then draws every 100 ms to show progress.
bool any_job_running(const Jobs& jobs);
// Closing the window: every job is told to stop and its thread joined.
void stop_all_jobs(Jobs& jobs);

// The scans kept side by side, and which one is shown.
struct Views {
    std::string current_path = "/";
    std::map<std::string, ScanView, std::less<>> scans;
    std::vector<DriveInfo> drives;
};

// What the analysis window shows; its jobs are in Jobs.
struct AnalysisState {
    std::string snapshot_path;               // for saving and comparing; edited in the window
    std::optional<std::string> results_for;  // the root path of the tree the last job read
    std::string results_scan;                // the scan (Views::scans key) it belonged to
    std::weak_ptr<const ScanData> results_data;  // and its tree
    std::string status;                      // an error, "Analysis worker stopped" or the export's outcome
    // The last result, never an error; shared with the export writing it.
    std::shared_ptr<const AnalysisResult> result;
};

// The top bar's own text fields.
struct TopBarState {
    std::string path_input = "/";
    std::string search_text;
    bool focus_search = false;  // Ctrl+F: focus the search box next frame
};

// `ombrel-disk --compare FILE PATH`: the changes since FILE, shown once the
// scan of PATH is in.
struct CompareAtStart {
    std::string scan_path;
    std::string snapshot;
};

struct AppState {
    Preferences prefs;
    Layout layout;
    Dialogs dialogs;
    Jobs jobs;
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
};

// Start-up in the documented order, with the given command-line arguments
// (the program name first). Needs a current ImGui context.
AppState create_app(int argc, const char* const* argv);

void set_status(AppState& app, std::string text);
// Whether the status text is still shown at app.now (under 8 whole seconds old).
bool status_visible(const AppState& app);
bool effective_dark(const AppState& app);

// The status bar's texts: a running scan's progress (seconds with one decimal)
// and a finished scan's summary (seconds with two).
std::string scan_progress_text(const ScanJob& job, std::chrono::steady_clock::time_point now);
std::string scan_summary_text(const ScanView& view);

// The scan shown, if it has finished.
ScanView* current_view(AppState& app);
// The view of `path` if it still holds the tree `data` (no rescan replaced it).
const ScanView* view_holding(const AppState& app, const std::string& path, const std::weak_ptr<const ScanData>& data);

// Starts a scan of `path` (or finds its result or running job) and shows it.
void request_scan(AppState& app, std::string_view path, bool force);

// Collects finished work without waiting.
void poll_jobs(AppState& app);
