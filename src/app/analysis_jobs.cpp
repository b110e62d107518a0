#include "app/analysis_jobs.h"

#include <functional>

#include "app/change_texts.h"
#include "model/tree_walk.h"
#include "platform/fd.h"
#include "platform/shell.h"
#include "settings/settings.h"
#include "text/format.h"

namespace {

// Whether the path box holds a name the program made up, not one typed.
bool snapshot_path_made_up(const AnalysisState& a) {
    if (a.suggested_snapshot_path.empty()) return false;
    return a.snapshot_path == a.suggested_snapshot_path ||
           (!a.suggested_snapshot_saved.empty() && a.snapshot_path == a.suggested_snapshot_saved);
}

void finish_analysis(AppState& app, std::shared_ptr<const ScanData> data, std::optional<AnalysisResult> result) {
    AnalysisState& a = app.analysis;
    if (!result) {
        a.status = tr("分析已停止");
        return;
    }
    if (const auto* error = std::get_if<AnalysisError>(&*result)) {
        a.status = error->message;
        return;
    }
    // Removed files' names come from the snapshot, not from a scan: their
    // characters may be new to the atlas.
    if (const auto* compared = std::get_if<SnapshotCompared>(&*result)) {
        bool grown = false;
        const std::size_t shown = std::min(compared->rows.size(), SHOWN_COMPARISON_ROWS);
        for (std::size_t i = 0; i < shown; ++i) grown |= app.fonts.names.add_text(compared->rows[i].path);
        if (grown) app.fonts.dirty = true;
    }
    // Saved under a name made up: the path box names the file saved, so a
    // comparison reads it.
    if (const auto* saved = std::get_if<SnapshotSaved>(&*result)) {
        if (snapshot_path_made_up(a)) a.snapshot_path = a.suggested_snapshot_saved = saved->path;
        // The list shows where the last save went, this one included.
        const std::size_t slash = saved->path.rfind('/');
        if (slash != std::string::npos) {
            a.snapshot_folder = slash == 0 ? "/" : saved->path.substr(0, slash);
            set_setting(std::pair<std::string, std::string>{"snapshot_folder", a.snapshot_folder}, {"snapshot_folder"});
        }
        a.snapshots_stale = true;
    }
    // A duplicate report names nodes of the tree it was found in, which it
    // keeps while it is shown: a rescan meanwhile must not take its paths.
    a.result_tree = std::holds_alternative<DuplicateReport>(*result) ? std::move(data) : nullptr;
    a.result = std::make_shared<const AnalysisResult>(std::move(*result));
}

// The results shown from now on are of this tool on this scan.
void begin_results(AppState& app, const ScanView& view, AnalysisKind kind) {
    AnalysisState& a = app.analysis;
    a.results_for = view.tree().path_of(0);
    a.results_of = ref_to(view, 0);
    a.kind = kind;
    a.status.clear();
    a.result.reset();
    a.result_tree.reset();
}

}  // namespace

std::string_view analysis_tool_name(AnalysisKind kind) {
    switch (kind) {
        case AnalysisKind::SaveSnapshot: return tr("儲存快照");
        case AnalysisKind::CompareSnapshot: return tr("與快照比較");
        case AnalysisKind::FindDuplicates: break;
    }
    return tr("搜尋重複檔案");
}

void start_analysis_job(AppState& app, AnalysisKind kind, std::optional<std::string> compare_with) {
    const ScanView* view = current_view(app);
    if (!view || find_task(app.tasks, TaskKind::Analysis)) return;
    if (kind == AnalysisKind::FindDuplicates && !view->data->paths_on_disk) {
        begin_results(app, *view, kind);
        // Items of a disk image cannot be opened to compare their contents.
        app.analysis.status = no_path_reason(*view->data);
        return;
    }
    // A save under a name made up takes the first free one after the name
    // proposed; anything else reads or writes the path as it stands.
    const bool made_up = kind == AnalysisKind::SaveSnapshot && snapshot_path_made_up(app.analysis);
    const NameTaken taken = made_up ? NameTaken::NextFree : NameTaken::Refuse;
    std::string path = kind == AnalysisKind::CompareSnapshot ? compare_with.value_or(app.analysis.compare_path)
                       : made_up                             ? app.analysis.suggested_snapshot_path
                                                             : app.analysis.snapshot_path;
    if (kind == AnalysisKind::CompareSnapshot && path.empty()) return;
    start_analysis_task(app, kind,
                        start_job<AnalysisResult>("", [kind, data = std::shared_ptr<const ScanData>(view->data),
                                                       path = std::move(path), taken](JobProgress& progress) {
                            return std::optional<AnalysisResult>(run_analysis(kind, data->tree, path, progress, taken));
                        }));
}

void start_analysis_task(AppState& app, AnalysisKind kind, Job<AnalysisResult> job) {
    const ScanView* view = current_view(app);
    if (!view) return;
    begin_results(app, *view, kind);
    add_job<AnalysisResult>(
        app.tasks, TaskInfo{TaskKind::Analysis, std::string(analysis_tool_name(kind)), app.analysis.results_of, view->data, false},
        std::move(job), [data = std::shared_ptr<const ScanData>(view->data)](AppState& app, std::optional<AnalysisResult> result) {
            finish_analysis(app, data, std::move(result));
        });
}

void start_analysis_export(AppState& app) {
    AnalysisState& a = app.analysis;
    if (find_task(app.tasks, TaskKind::AnalysisExport) || !a.result || std::holds_alternative<SnapshotSaved>(*a.result))
        return;
    // Two exports in one second are both kept: the second under the next free name.
    add_task<std::expected<std::string, std::string>>(
        app.tasks, TaskInfo{TaskKind::AnalysisExport, std::string(tr("匯出結果 CSV 到桌面")), {}, nullptr, false},
        [result = a.result, data = a.result_tree, folder = desktop_dir(),
         name = analysis_file_name(file_timestamp())](JobProgress&) -> std::optional<std::expected<std::string, std::string>> {
            const std::string content = std::holds_alternative<SnapshotCompared>(*result)
                                            ? analysis_csv(std::get<SnapshotCompared>(*result))
                                            : analysis_csv(data->tree, std::get<DuplicateReport>(*result));
            return create_free_file_synced(folder, name, content);
        },
        [](AppState& app, std::optional<std::expected<std::string, std::string>> written) {
            AnalysisState& a = app.analysis;
            if (!written) a.status = tr("分析已停止");
            else if (!*written) a.status = written->error();
            else a.status = trf("已匯出：{}", {**written});
        });
}

void reveal_analysis_item(AppState& app, std::string_view relative) {
    AnalysisState& a = app.analysis;
    // The scan the results are of, even rescanned since: the item is found by its path.
    auto scan = app.views.scans.find(a.results_of.scan);
    std::optional<NodeId> node;
    if (scan != app.views.scans.end()) node = find_relative(scan->second.tree(), scan->second.index(), relative);
    if (!node) {
        a.status = trf("不在目前的掃描中：{}", {relative});
        return;
    }
    ScanView& view = scan->second;
    app.views.current_path = app.top_bar.path_input = view.source;
    view.selected = *node;
    view.folders.scroll_to_row = reveal_node(view, *node);
    view.mode = ViewMode::Folders;
}

namespace {

using DiffRows = std::expected<std::vector<DiffRow>, std::string>;

// The overlay is worked out on the tree the view holds now; it is shown only
// if the view still holds that tree when it ends. (A move to the trash waits
// for it, so the tree it holds is the one it worked on.)
void start_overlay(AppState& app, const ScanView& view, std::function<DiffRows(const ScanData&, JobProgress&)> rows) {
    if (find_task(app.tasks, TaskKind::Overlay)) return;
    add_task<std::expected<ChangeOverlay, std::string>>(
        app.tasks, TaskInfo{TaskKind::Overlay, std::string(tr("計算變更中…")), ref_to(view, 0), view.data, false},
        [data = std::shared_ptr<const ScanData>(view.data),
         rows = std::move(rows)](JobProgress& progress) -> std::optional<std::expected<ChangeOverlay, std::string>> {
            auto compared = rows(*data, progress);
            if (!compared) return std::unexpected(compared.error());
            return change_overlay(data->tree, data->index, *compared, progress);
        },
        [scan = ref_to(view, 0), source = view.source](AppState& app,
                                                        std::optional<std::expected<ChangeOverlay, std::string>> result) {
            if (!result) return;  // stopped
            if (!*result) {
                set_status(app, source + ": " + result->error());
                return;
            }
            ScanView* v = view_holding(app, scan);
            if (!v) return;  // a rescan since: the overlay is of another tree
            set_status(app, change_totals_text(**result));
            v->changes = ChangeView{std::make_shared<const ChangeOverlay>(std::move(**result)), true};
            v->highlight_ext.reset();  // the colours are the changes' now
            if (v->folders.sort.key == SortKey::Change) rebuild_rows(*v);  // ordered by the previous overlay
            app.views.current_path = app.top_bar.path_input = v->source;
        });
}

}  // namespace

void start_overlay_from_result(AppState& app) {
    const AnalysisState& a = app.analysis;
    if (!a.result || !std::holds_alternative<SnapshotCompared>(*a.result)) return;
    const ScanView* view = view_holding(app, a.results_of);
    if (!view) {
        const auto scan = app.views.scans.find(a.results_of.scan);
        app.analysis.status =
            trf("不在目前的掃描中：{}", {scan != app.views.scans.end() ? std::string_view(scan->second.source) : ""});
        return;
    }
    start_overlay(app, *view, [result = a.result](const ScanData&, JobProgress&) -> DiffRows {
        return std::get<SnapshotCompared>(*result).rows;
    });
}

void start_overlay_from_snapshot(AppState& app, ScanKey scan, const std::string& snapshot) {
    const auto found = app.views.scans.find(scan);
    if (found == app.views.scans.end()) return;
    start_overlay(app, found->second, [snapshot](const ScanData& data, JobProgress& progress) {
        return compare_with_snapshot(data.tree, snapshot, progress);
    });
}

namespace {

struct SnapshotList {
    std::vector<FoundSnapshot> found;
    std::string scanned;  // the scanned path the proposal is for
    std::string root;     // its root as a snapshot records it; empty when unknown
    std::string proposed; // the newest whole snapshot of it; empty when none
};

}  // namespace

void follow_snapshot_list(AppState& app) {
    AnalysisState& a = app.analysis;
    if (find_task(app.tasks, TaskKind::SnapshotList)) return;
    const ScanView* view = current_view(app);
    std::string scanned = view && !still_reading(*view) ? view->tree().path_of(0) : std::string();
    if (!a.snapshots_stale && scanned == a.snapshots_listed_for) return;
    // A snapshot chosen for one folder is no choice for another.
    if (a.compare_path_chosen && !a.chosen_for.empty() && !scanned.empty() && scanned != a.chosen_for)
        a.compare_path_chosen = false;
    a.snapshots_stale = false;
    a.snapshots_listed_for = scanned;
    add_task<SnapshotList>(
        app.tasks, TaskInfo{TaskKind::SnapshotList, "", {}, nullptr, false},
        [folder = a.snapshot_folder, scanned = std::move(scanned),
         paths_here = view && view->data->paths_on_disk](JobProgress& progress) -> std::optional<SnapshotList> {
            SnapshotList list{find_snapshots(folder, &progress.cancel), scanned, {}, {}};
            if (scanned.empty()) return list;
            // A scan file's folder may not be on this machine: its path is
            // matched as it stands.
            list.root = paths_here ? snapshot_root(scanned).value_or(scanned) : scanned;
            if (const FoundSnapshot* newest = newest_snapshot_of(list.found, list.root)) list.proposed = newest->path;
            return list;
        },
        [](AppState& app, std::optional<SnapshotList> list) {
            if (!list) return;
            AnalysisState& a = app.analysis;
            bool grown = false;
            for (const FoundSnapshot& f : list->found) {
                grown |= app.fonts.names.add_text(f.path);
                grown |= app.fonts.names.add_text(f.root);
            }
            if (grown) app.fonts.dirty = true;
            a.found_snapshots = std::move(list->found);
            if (list->scanned != a.snapshots_listed_for) return;  // another folder is shown since
            a.snapshots_root = list->root;
            if (!a.compare_path_chosen) a.compare_path = std::move(list->proposed);
        });
}
