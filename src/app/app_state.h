#pragma once

// The one application record and the frame that draws it. Only the UI thread
// touches an AppState; background work reaches it through one-shot channels
// polled at the start of every frame.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/fonts.h"
#include "app/scan_view.h"
#include "platform/drives.h"
#include "scanner/scan_driver.h"

inline constexpr const char* APP_TITLE = "Ombrel Disk";
inline constexpr const char* APP_VERSION = "0.6.0";
// The About window's link.
inline constexpr const char* APP_WEBSITE = "https://ombrel-disk.org/";
inline constexpr const char* APP_WEBSITE_LABEL = "ombrel-disk.org";

// How long the transient status text stays, in whole seconds.
inline constexpr int STATUS_SECONDS = 8;

enum class ThemePreference { Dark, Light, System };
std::string_view theme_setting_value(ThemePreference theme);  // "dark", "light", "system"
ThemePreference theme_from_setting(const std::optional<std::string>& value);

// An item awaiting the user's confirmation before it goes to the trash.
struct PendingDelete {
    std::string path;  // the scan it belongs to
    NodeId node;
};

// A folder CSV export asked for; the export job takes it from here.
struct ExportRequest {
    std::string path;
    NodeId node;
    bool folders_only;
};

struct StatusMessage {
    std::string text;
    std::chrono::steady_clock::time_point set_at;
};

struct AppState {
    std::string current_path = "/";
    std::string path_input = "/";
    std::vector<DriveInfo> drives;
    ScanJobs scan_jobs;
    std::map<std::string, ScanView, std::less<>> scan_views;
    std::string search_text;
    bool search_exact = false;
    ViewMode view_mode = ViewMode::Folders;
    std::optional<std::size_t> scroll_request;
    bool treemap_shown = true;
    float treemap_height = 300;  // points
    float side_width = 380;      // points
    bool show_about = false;
    bool show_analysis = false;
    std::optional<StatusMessage> status;
    std::optional<PendingDelete> pending_delete;
    std::optional<ExportRequest> export_request;
    std::string snapshot_path;

    ThemePreference theme = ThemePreference::System;
    ThemePreference last_theme = ThemePreference::System;
    bool desktop_dark = true;                // what System follows
    std::optional<bool> styled_dark;         // the style last applied

    FontState fonts;
    float pixels_per_point = 1.0f;

    // Frame plumbing.
    bool focus_search = false;                   // Ctrl+F: focus the search box next frame
    std::optional<NodeId> context_node;          // the row whose right-click menu is open
    std::optional<double> repaint_after;         // seconds; none = wait for input
    std::chrono::steady_clock::time_point now;   // this frame's instant
};

// Start-up in the documented order, with the given command-line arguments
// (the program name first). Needs a current ImGui context.
AppState create_app(int argc, const char* const* argv);

void set_status(AppState& app, std::string text);
// Whether the status text is still shown at app.now (under 8 whole seconds old).
bool status_visible(const AppState& app);

// The status bar's texts: a running scan's progress (seconds with one decimal)
// and a finished scan's summary (seconds with two).
std::string scan_progress_text(const ScanJob& job, std::chrono::steady_clock::time_point now);
std::string scan_summary_text(const ScanView& view);
bool effective_dark(const AppState& app);

// Collects finished work without waiting.
void poll_jobs(AppState& app);

// One frame: between ImGui::NewFrame and ImGui::Render.
void update(AppState& app);

// What `update` carries out for a view's request.
void apply_view_action(AppState& app, const ViewAction& action);
