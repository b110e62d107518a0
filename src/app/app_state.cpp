#include "app/app_state.h"

#include "app/analysis_jobs.h"
#include "app/item_jobs.h"
#include "app/search_job.h"

#include "model/tree_walk.h"
#include "platform/desktop_theme.h"
#include "platform/path_problem.h"
#include "platform/shell.h"
#include "settings/settings.h"
#include "text/format.h"
#include "text/utf8.h"

std::string scan_progress_text(const ScanJob& job, std::chrono::steady_clock::time_point now) {
    const ScanProgress& p = *job.progress;
    const double s = std::chrono::duration<double>(now - job.started).count();
    if (const std::uint64_t total = p.total.load(); total != 0)
        return trf("讀取 MFT… {} / {} 筆記錄，{} 秒", {std::to_string(p.done.load()), std::to_string(total), fixed(s, 1)});
    return trf("掃描中（目錄走訪）… {} 個項目，{}，{} 秒",
               {std::to_string(p.done.load()), format_size(p.bytes.load()), fixed(s, 1)});
}

std::string scan_summary_text(const ScanView& v) {
    const ScanData& d = *v.data;
    return trf("{}：{}，{} 個檔案，掃描 {} 秒（{}），記憶體 {}",
               {d.tree.path_of(0), format_size(d.tree.size[0]), std::to_string(d.tree.files[0]), fixed(d.elapsed, 2),
                d.used_mft ? std::string_view("MFT") : tr("目錄走訪"), format_size(d.tree.memory_bytes())});
}

bool status_visible(const AppState& app) {
    return app.status && app.now - app.status->set_at < std::chrono::seconds(STATUS_SECONDS);
}

std::string_view theme_setting_value(ThemePreference theme) {
    switch (theme) {
        case ThemePreference::Dark: return "dark";
        case ThemePreference::Light: return "light";
        default: return "system";
    }
}

ThemePreference theme_from_setting(const std::optional<std::string>& value) {
    if (value == "dark") return ThemePreference::Dark;
    if (value == "light") return ThemePreference::Light;
    return ThemePreference::System;
}

bool effective_dark(const AppState& app) {
    return app.prefs.theme == ThemePreference::Dark ||
           (app.prefs.theme == ThemePreference::System && app.prefs.desktop_dark);
}

void set_status(AppState& app, std::string message) {
    app.status = StatusMessage{std::move(message), std::chrono::steady_clock::now()};
}

ScanView* current_view(AppState& app) {
    auto it = app.views.scans.find(app.views.current_path);
    return it == app.views.scans.end() ? nullptr : &it->second;
}

const ScanView* view_holding(const AppState& app, const std::string& path, const std::weak_ptr<const ScanData>& data) {
    const auto it = app.views.scans.find(path);
    if (it == app.views.scans.end()) return nullptr;
    const std::shared_ptr<const ScanData> held = data.lock();
    return held && held == it->second.data ? &it->second : nullptr;
}

void request_scan(AppState& app, std::string_view path, bool force) {
    // Read at each scan, so a changed setting counts from the next one.
    const unsigned io_threads = parse_io_threads(get_setting("io_threads").value_or("")).value_or(0);
    app.views.current_path = start_scan(
        app.jobs.scans, path, force, [&](const std::string& p) { return app.views.scans.contains(p); },
        ScanEngine::Auto, io_threads);
}

AppState create_app(int argc, const char* const* argv) {
    AppState app;
    Language lang = detect_language_from_environment();
    if (auto stored = get_setting("lang"))
        if (auto chosen = language_from_code(*stored)) lang = *chosen;
    set_current_language(lang);
    apply_fonts(app.fonts, lang);

    app.prefs.theme = theme_from_setting(get_setting("theme"));
    app.prefs.desktop_dark = desktop_color_scheme() != DesktopScheme::Light;
    app.ui.dark = effective_dark(app);

    app.views.drives = list_drives();
    if (!app.views.drives.empty())
        app.views.current_path = app.top_bar.path_input = normalize_scan_path(app.views.drives.front().root);
    app.analysis.snapshot_path = desktop_dir();
    add_separator(app.analysis.snapshot_path);
    app.analysis.snapshot_path += snapshot_file_name(file_timestamp());
    app.prefs.search_exact = get_setting("search_exact") == "1";
    app.now = std::chrono::steady_clock::now();
    // ombrel-disk [--compare SNAPSHOT] [PATH]
    int next = 1;
    std::optional<std::string> snapshot;
    if (argc > 2 && argv[1] && std::string_view(argv[1]) == "--compare" && argv[2]) {
        snapshot = argv[2];
        app.analysis.snapshot_path = *snapshot;  // the analysis window offers it to compare again
        next = 3;
    }
    if (argc > next && argv[next] && is_valid_utf8(argv[next])) {
        request_scan(app, argv[next], true);
        app.top_bar.path_input = app.views.current_path;  // Rescan offers this path, not the first drive
        if (snapshot) app.compare_at_start = CompareAtStart{app.views.current_path, *snapshot};
    }
    return app;
}

bool any_job_running(const Jobs& jobs) {
    return !jobs.scans.empty() || jobs.trash || jobs.export_csv || jobs.analysis || jobs.analysis_export ||
           jobs.overlay || jobs.search;
}

void stop_all_jobs(Jobs& jobs) {
    // Dropping a running job cancels it and hands its thread over to be joined.
    jobs.scans.clear();
    jobs.trash.reset();
    jobs.export_csv.reset();
    jobs.analysis.reset();
    jobs.analysis_export.reset();
    jobs.overlay.reset();
    jobs.search.reset();
    join_all_jobs();
}

void poll_jobs(AppState& app) {
    reap_finished_jobs();
    poll_search_job(app);
    poll_item_jobs(app);
    poll_analysis_job(app);
    for (FinishedScan& done : poll_scan_jobs(app.jobs.scans)) {
        if (!done.result) {
            set_status(app, done.path + ": " + done.result.error());
            continue;
        }
        const FileTree& tree = done.result->tree;
        if (tree.node_count() == 0) {
            set_status(app, trf("{}：磁碟區沒有根資料夾", {done.path}));
            continue;
        }
        // Nothing could be listed at all: an error, not an empty folder.
        if (tree.node_count() == 1 && (tree.flags[0] & NODE_UNREADABLE)) {
            const char* what = "無法讀取 {}";
            switch (path_problem(done.path)) {
                case PathProblem::Missing: what = "找不到 {}"; break;
                case PathProblem::NotAFolder: what = "{} 不是資料夾"; break;
                case PathProblem::Denied: what = "沒有權限讀取 {}"; break;
                case PathProblem::Unreadable: break;
            }
            set_status(app, trf(what, {done.path}));
            continue;
        }
        if (app.fonts.names.merge(done.result->name_chars)) app.fonts.dirty = true;
        app.views.scans.insert_or_assign(done.path, make_scan_view(std::move(*done.result)));
        if (app.compare_at_start && app.compare_at_start->scan_path == done.path) {
            start_overlay_from_snapshot(app, done.path, app.compare_at_start->snapshot);
            app.compare_at_start.reset();
        }
    }
    poll_overlay_job(app);
}
