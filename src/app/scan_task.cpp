#include "app/scan_task.h"

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

#include "app/analysis_jobs.h"
#include "app/scan_history.h"
#include "app/search_job.h"
#include "platform/path_problem.h"
#include "platform/volume_opener.h"
#include "settings/settings.h"
#include "text/format.h"
#include "text/white_space.h"

namespace {

// A scan's end: an error in the status bar, or the tree shown in place of an
// earlier scan of the same source, keeping what the user did in the view of
// it as it grew.
void finish_scan(AppState& app, ScanKey key, const std::string& source, const ScanFeed* feed,
                 std::optional<ScanResult> result) {
    std::optional<ScanView> grown;
    if (const auto live = app.views.live.find(key); live != app.views.live.end()) {
        grown = std::move(live->second);
        app.views.live.erase(live);
    }
    if (!result) return;  // dropped, or replaced by a newer scan of the source
    // Said in the status bar, and in the central panel while the source has
    // no scan to show.
    const auto failed = [&](std::string why) {
        set_status(app, why);
        app.views.failures.insert_or_assign(source, std::move(why));
    };
    if (!*result) {
        failed(source + ": " + result->error());
        return;
    }
    const FileTree& tree = (*result)->tree;
    if (tree.node_count() == 0) {
        failed(trf("{}：磁碟區沒有根資料夾", {source}));
        return;
    }
    // Nothing could be listed at all: an error, not an empty folder.
    if (tree.node_count() == 1 && (tree.flags[0] & NODE_UNREADABLE) && !(*result)->stopped) {
        const char* what = "無法讀取 {}";
        switch (path_problem(source)) {
            case PathProblem::Missing: what = "找不到 {}"; break;
            case PathProblem::NotAFolder: what = "{} 不是資料夾"; break;
            case PathProblem::Denied: what = "沒有權限讀取 {}"; break;
            case PathProblem::Unreadable: break;
        }
        failed(trf(what, {source}));
        return;
    }
    if (app.fonts.names.merge((*result)->name_chars)) app.fonts.dirty = true;
    const bool stopped = (*result)->stopped;
    ScanView finished = make_scan_view(std::move(**result), app.prefs.measure);
    // A rescan keeps what the user did in the tree it replaces, and its search.
    const ScanView* earlier = find_view(app.views, source);
    std::optional<std::pair<std::string, bool>> searched;
    if (earlier && !earlier->lists.query.empty()) searched.emplace(earlier->lists.query, earlier->lists.exact);
    // Node ids carry over only from this scan's own snapshots.
    if (grown) {
        const bool same_ids = feed && grown->following.lock().get() == feed && grown->data->ids_carry_over;
        take_over(std::move(*grown), finished, same_ids);
    } else if (earlier) {
        carry_over(*earlier, finished, false);
    }
    ScanView& shown = put_view(app.views, source, std::move(finished));
    if (searched) {
        std::tie(shown.lists.query, shown.lists.exact) = *searched;
        search_again(app, shown);
    }
    // A stopped scan would pass for the folder as it was, everything unread gone.
    if (!stopped) keep_in_history(app, shown);
    if (app.compare_at_start && app.compare_at_start->scan == key) {
        start_overlay_from_snapshot(app, key, app.compare_at_start->snapshot);
        app.compare_at_start.reset();
    }
}

}  // namespace

namespace {

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r\v\f") == std::string_view::npos; }

std::expected<ScanOptions, std::string> options_with(const ScanSettings& exclude) {
    ScanOptions options;
    options.io_threads = parse_io_threads(get_setting("io_threads").value_or("")).value_or(0);
    options.exclude_caches = exclude.caches;
    options.cross_mounts = exclude.cross_mounts;
    if (!exclude.patterns.empty()) {
        auto rules = compile_exclude_rules(exclude.patterns);
        if (!rules) return std::unexpected(std::move(rules.error()));
        options.exclude = std::make_shared<const ExcludeRules>(std::move(*rules));
    }
    return options;
}

}  // namespace

ScanSettings read_scan_settings() {
    ScanSettings exclude;
    for (std::string& line : decode_setting_lines(get_setting("exclude").value_or("")))
        if (!blank(line)) exclude.patterns.push_back(std::move(line));
    exclude.caches = get_setting("exclude_caches") == "1";
    exclude.cross_mounts = get_setting("cross_mounts") == "1";
    return exclude;
}

void write_scan_settings(const ScanSettings& exclude) {
    if (exclude.patterns.empty()) set_setting(std::nullopt, {"exclude"});
    else set_setting(std::pair<std::string, std::string>{"exclude", encode_setting_lines(exclude.patterns)}, {"exclude"});
    set_setting(std::pair<std::string, std::string>{"exclude_caches", exclude.caches ? "1" : "0"}, {"exclude_caches"});
    set_setting(std::pair<std::string, std::string>{"cross_mounts", exclude.cross_mounts ? "1" : "0"}, {"cross_mounts"});
}

std::vector<std::string> pattern_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!blank(line)) lines.emplace_back(line);
    }
    return lines;
}

std::expected<ScanOptions, std::string> scan_options_from_settings() { return options_with(read_scan_settings()); }

namespace {

// The scan of `source` on the board, running or told to stop.
const Task* scan_of(const AppState& app, std::string_view source, bool stopping) {
    const auto key = app.views.keys.find(source);
    if (key == app.views.keys.end()) return nullptr;
    for (const Task& t : app.tasks.tasks)
        if (t.info.kind == TaskKind::Scan && t.info.target.scan == key->second && t.progress->cancel.load() == stopping)
            return &t;
    return nullptr;
}

// Whether the source has a whole tree to show: its scans show it until a
// new one is done, and Stop goes back to it.
bool has_whole_tree(const Views& views, ScanKey key) {
    const auto done = views.scans.find(key);
    return done != views.scans.end() && done->second.data->state == TreeState::Finished;
}

}  // namespace

const Task* scan_task(const AppState& app, std::string_view source) { return scan_of(app, source, false); }

const Task* stopping_scan(const AppState& app, std::string_view source) { return scan_of(app, source, true); }

void follow_running_scans(AppState& app) {
    Views& views = app.views;
    const auto current = views.keys.find(views.current_path);
    const ScanKey shown_key = current == views.keys.end() ? NO_SCAN : current->second;
    std::set<ScanKey> running;
    for (Task& task : app.tasks.tasks) {
        if (task.info.kind != TaskKind::Scan || !task.info.feed) continue;
        const ScanKey key = task.info.target.scan;
        ScanFeed& feed = *task.info.feed;
        running.insert(key);
        const bool shown = key == shown_key && !has_whole_tree(views, key);
        if (!shown) {
            feed.wanted = false;
            continue;
        }
        const auto live = views.live.find(key);
        // A view of an earlier scan of the source (dropped for this one) stays
        // until this one's first snapshot.
        const bool same_scan = live != views.live.end() && live->second.following.lock() == task.info.feed;
        std::shared_ptr<ScanData> next = same_scan ? live->second.data : nullptr;
        if (take_snapshot(feed, next)) {
            if (same_scan) {
                advance_view(live->second, std::move(next));
            } else {
                ScanView grown = make_scan_view(std::move(next), app.prefs.measure);
                grown.key = key;
                grown.source = task.info.label;
                grown.following = task.info.feed;
                // What the user did in the tree shown before, a stopped scan's or the dropped scan's.
                const ScanView* before = live != views.live.end() ? &live->second : find_view(views, task.info.label);
                if (before) carry_over(*before, grown, false);
                views.live.insert_or_assign(key, std::move(grown));
            }
        }
        feed.wanted = !task.progress->cancel.load();
    }
    std::erase_if(views.live, [&](const auto& entry) { return !running.contains(entry.first); });
}

std::size_t other_scans(const AppState& app, std::string_view source) {
    const auto key = app.views.keys.find(source);
    std::size_t n = 0;
    for (const Task& t : app.tasks.tasks)
        n += t.info.kind == TaskKind::Scan && (key == app.views.keys.end() || t.info.target.scan != key->second);
    return n;
}

std::vector<std::string> kept_sources(const AppState& app) {
    std::vector<std::string> kept;
    for (const auto& [source, key] : app.views.keys) {
        const bool held = app.views.scans.contains(key) || app.views.live.contains(key) ||
                          find_task(app.tasks, TaskKind::Scan, key) != nullptr;
        if (held) kept.push_back(source);
    }
    return kept;
}

std::string_view close_refusal(const AppState& app, std::string_view source) {
    const auto key = app.views.keys.find(source);
    if (key == app.views.keys.end()) return {};
    for (const Task& t : app.tasks.tasks)
        if (t.info.corrects_tree && t.info.target.scan == key->second)
            return tr("正在移到垃圾桶或重新讀取資料夾，完成後才能關閉");
    return {};
}

void close_scan(AppState& app, std::string_view asked) {
    const std::string source(asked);  // `asked` may be the key's own text, erased below
    if (!close_refusal(app, source).empty()) return;
    Views& views = app.views;
    const auto found = views.keys.find(source);
    if (found == views.keys.end()) return;
    const ScanKey key = found->second;
    // Whatever still reads the tree would hold it in memory. A scan being
    // kept in the history, or an export, is left to end: it frees it then.
    for (const TaskKind kind : {TaskKind::Scan, TaskKind::VolumeRights, TaskKind::Search, TaskKind::TypeCount,
                                TaskKind::Largest, TaskKind::Overlay, TaskKind::Analysis})
        drop_tasks(app.tasks, kind, key);
    // So would a duplicate report, which names the tree's nodes.
    if (app.analysis.results_of.scan == key) {
        app.analysis.result.reset();
        app.analysis.result_tree.reset();
    }
    if (app.dialogs.pending_delete && app.dialogs.pending_delete->item.scan == key) app.dialogs.pending_delete.reset();
    if (app.compare_at_start && app.compare_at_start->scan == key) app.compare_at_start.reset();
    views.scans.erase(key);
    views.live.erase(key);
    views.scan_files.erase(key);
    if (const auto failure = views.failures.find(source); failure != views.failures.end()) views.failures.erase(failure);
    const bool shown = views.current_path == source;
    views.keys.erase(found);
    if (!shown) return;
    const std::vector<std::string> rest = kept_sources(app);
    if (!rest.empty()) views.current_path = app.top_bar.path_input = rest.front();
}

void stop_scan(AppState& app, std::string_view source) {
    const auto key = app.views.keys.find(source);
    if (key == app.views.keys.end()) return;
    if (has_whole_tree(app.views, key->second)) {
        drop_tasks(app.tasks, TaskKind::Scan, key->second);
        return;
    }
    // It stays on the board until it ends with what it read.
    for (Task& t : app.tasks.tasks) {
        if (t.info.kind != TaskKind::Scan || t.info.target.scan != key->second) continue;
        t.progress->keep_partial = true;
        t.progress->cancel = true;
    }
}

void open_scan_file(AppState& app, std::string_view path) {
    std::string source(trim_white_space(path));
    app.views.current_path = source;
    const ScanKey key = scan_key(app.views, source);
    app.views.scan_files.insert(key);
    ScanOptions options;
    options.index_order = app.prefs.measure;
    start_scan_task(app, source, start_job<ScanResult>(source, [source, options](JobProgress& progress) {
                        return run_scan(scan_file_source(source), options, progress);
                    }));
}

namespace {

// Scans `source` with the settings' options, replacing a running scan of it;
// a volume opened already is read through `opened`.
void scan_with_settings(AppState& app, const std::string& source, std::shared_ptr<const OwnedFd> opened) {
    // Read once for both: the status bar then names the rules this scan uses.
    app.prefs.scan = read_scan_settings();
    auto options = options_with(app.prefs.scan);
    if (!options) {
        // A scan without the rules the user set would list what they meant to leave out.
        set_status(app, trf("排除規則有誤，沒有開始掃描：{}", {options.error()}));
        return;
    }
    options->index_order = app.prefs.measure;
    auto feed = std::make_shared<ScanFeed>();
    options->feed = feed;
    // The source is chosen on the task: telling a volume from a folder may
    // touch a slow disk, which the window never waits for.
    start_scan_task(app, source,
                    start_job<ScanResult>(source, [source, options = std::move(*options),
                                                   opened = std::move(opened)](JobProgress& progress) {
                        ScanSource chosen = choose_source(source, options);
                        if (opened && chosen.kind == SourceKind::Volume) chosen.opened_volume = opened;
                        return run_scan(chosen, options, progress);
                    }),
                    std::move(feed));
}

}  // namespace

void request_scan(AppState& app, std::string_view path, bool force) {
    std::string source = normalize_scan_path(path);
    app.views.current_path = source;
    const ScanKey key = scan_key(app.views, source);
    const bool running = find_task(app.tasks, TaskKind::Scan, key) != nullptr;
    if (!force && (running || app.views.scans.contains(key))) return;
    // A scan file is read again, not walked.
    if (app.views.scan_files.contains(key)) {
        open_scan_file(app, source);
        return;
    }
    scan_with_settings(app, source, nullptr);
}

void read_volume_with_rights(AppState& app, const std::string& path, const std::string& device) {
    if (device.empty() || find_task(app.tasks, TaskKind::VolumeRights)) return;
    const ScanKey key = scan_key(app.views, path);
    TaskInfo info{TaskKind::VolumeRights, std::string(tr("等待系統管理員授權…")), ScanRef{key, {}, 0}, nullptr, false};
    add_task<OpenedVolume>(
        app.tasks, std::move(info),
        [command = app.volume_opener, device](JobProgress& progress) -> std::optional<OpenedVolume> {
            OpenedVolume opened = open_volume_with_rights(command, device, progress.cancel);
            if (progress.cancel) return std::nullopt;
            return opened;
        },
        [path, device](AppState& app, std::optional<OpenedVolume> opened) {
            if (!opened) return;
            if (!*opened) {
                if (!opened->error().refused_prompt)
                    set_status(app, trf("無法以系統管理員權限讀取 {}：{}", {device, opened->error().message}));
                return;
            }
            scan_with_settings(app, path, std::make_shared<const OwnedFd>(std::move(**opened)));
        });
}

void start_scan_task(AppState& app, const std::string& source, Job<ScanResult> job, std::shared_ptr<ScanFeed> feed) {
    const ScanKey key = scan_key(app.views, source);
    // Dropped, a running scan of the source is cancelled; only the new one's
    // outcome arrives.
    drop_tasks(app.tasks, TaskKind::Scan, key);
    app.views.failures.erase(source);
    const std::weak_ptr<const ScanFeed> followed = feed;
    add_job<ScanResult>(
        app.tasks, TaskInfo{TaskKind::Scan, source, ScanRef{key, {}, 0}, nullptr, false, std::move(feed)}, std::move(job),
        [key, source, followed](AppState& app, std::optional<ScanResult> result) {
            finish_scan(app, key, source, followed.lock().get(), std::move(result));
        });
}

std::string scan_progress_text(const Task& scan, std::chrono::steady_clock::time_point now, bool file) {
    const JobProgress& p = *scan.progress;
    const double s = std::chrono::duration<double>(now - scan.started).count();
    if (file) return trn("讀取掃描檔中… {0} 個項目，{1}，{2} 秒", {p.done.load(), format_size(p.bytes.load()), format_decimal(s, 1)});
    if (const std::uint64_t total = p.total.load(); total != 0)
        return trn("讀取 MFT… {0} / {1} 筆記錄，{2} 秒", {p.done.load(), total, format_decimal(s, 1)});
    return trn("掃描中（目錄走訪）… {0} 個項目，{1}，{2} 秒", {p.done.load(), format_size(p.bytes.load()), format_decimal(s, 1)});
}
