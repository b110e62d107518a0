#include "app/scan_task.h"

#include "app/analysis_jobs.h"
#include "platform/path_problem.h"
#include "settings/settings.h"
#include "text/format.h"

namespace {

// A scan's end: an error in the status bar, or the tree shown in place of an
// earlier scan of the same source.
void finish_scan(AppState& app, ScanKey key, const std::string& source, std::optional<ScanResult> result) {
    if (!result) return;  // stopped, or replaced by a newer scan of the source
    if (!*result) {
        set_status(app, source + ": " + result->error());
        return;
    }
    const FileTree& tree = (*result)->tree;
    if (tree.node_count() == 0) {
        set_status(app, trf("{}：磁碟區沒有根資料夾", {source}));
        return;
    }
    // Nothing could be listed at all: an error, not an empty folder.
    if (tree.node_count() == 1 && (tree.flags[0] & NODE_UNREADABLE)) {
        const char* what = "無法讀取 {}";
        switch (path_problem(source)) {
            case PathProblem::Missing: what = "找不到 {}"; break;
            case PathProblem::NotAFolder: what = "{} 不是資料夾"; break;
            case PathProblem::Denied: what = "沒有權限讀取 {}"; break;
            case PathProblem::Unreadable: break;
        }
        set_status(app, trf(what, {source}));
        return;
    }
    if (app.fonts.names.merge((*result)->name_chars)) app.fonts.dirty = true;
    put_view(app.views, source, make_scan_view(std::move(**result)));
    if (app.compare_at_start && app.compare_at_start->scan == key) {
        start_overlay_from_snapshot(app, key, app.compare_at_start->snapshot);
        app.compare_at_start.reset();
    }
}

}  // namespace

ScanOptions scan_options_from_settings() {
    ScanOptions options;
    options.io_threads = parse_io_threads(get_setting("io_threads").value_or("")).value_or(0);
    return options;
}

const Task* scan_task(const AppState& app, std::string_view source) {
    const auto key = app.views.keys.find(source);
    return key == app.views.keys.end() ? nullptr : find_task(app.tasks, TaskKind::Scan, key->second);
}

std::size_t other_scans(const AppState& app, std::string_view source) {
    const auto key = app.views.keys.find(source);
    std::size_t n = 0;
    for (const Task& t : app.tasks.tasks)
        n += t.spec.kind == TaskKind::Scan && (key == app.views.keys.end() || t.spec.target.scan != key->second);
    return n;
}

void stop_scan(AppState& app, std::string_view source) {
    if (const auto key = app.views.keys.find(source); key != app.views.keys.end())
        drop_tasks(app.tasks, TaskKind::Scan, key->second);
}

void request_scan(AppState& app, std::string_view path, bool force) {
    std::string source = normalize_scan_path(path);
    app.views.current_path = source;
    const ScanKey key = scan_key(app.views, source);
    const bool running = find_task(app.tasks, TaskKind::Scan, key) != nullptr;
    if (!force && (running || app.views.scans.contains(key))) return;
    // The source is chosen on the task: telling a volume from a folder may
    // touch a slow disk, which the window never waits for.
    start_scan_task(app, source,
                    start_job<ScanResult>(source, [source, options = scan_options_from_settings()](JobProgress& progress) {
                        return run_scan(choose_source(source, options), options, progress);
                    }));
}

void start_scan_task(AppState& app, const std::string& source, Job<ScanResult> job) {
    const ScanKey key = scan_key(app.views, source);
    // Dropped, a running scan of the source is cancelled; only the new one's
    // outcome arrives.
    drop_tasks(app.tasks, TaskKind::Scan, key);
    add_job<ScanResult>(
        app.tasks, TaskSpec{TaskKind::Scan, source, ScanRef{key, {}, 0}, nullptr, false}, std::move(job),
        [key, source](AppState& app, std::optional<ScanResult> result) {
            finish_scan(app, key, source, std::move(result));
        });
}

std::string scan_progress_text(const Task& scan, std::chrono::steady_clock::time_point now) {
    const JobProgress& p = *scan.progress;
    const double s = std::chrono::duration<double>(now - scan.started).count();
    if (const std::uint64_t total = p.total.load(); total != 0)
        return trf("讀取 MFT… {} / {} 筆記錄，{} 秒", {std::to_string(p.done.load()), std::to_string(total), fixed(s, 1)});
    return trf("掃描中（目錄走訪）… {} 個項目，{}，{} 秒",
               {std::to_string(p.done.load()), format_size(p.bytes.load()), fixed(s, 1)});
}
