#include "app/analysis_jobs.h"

#include <functional>

#include "app/analysis_texts.h"
#include "app/change_texts.h"
#include "model/tree_walk.h"
#include "platform/shell.h"
#include "text/format.h"

void start_analysis_job(AppState& app, AnalysisKind kind) {
    ScanView* view = current_view(app);
    if (!view || app.jobs.analysis) return;
    std::shared_ptr<const ScanData> data = view->data;
    AnalysisState& a = app.analysis;
    a.results_for = data->tree.path_of(0);
    a.results_scan = app.views.current_path;
    a.results_data = data;
    a.status.clear();
    a.result.reset();
    if (kind == AnalysisKind::FindDuplicates && !data->paths_on_disk) {
        // Items of a disk image cannot be opened to compare their contents.
        a.status = tr("這個項目位於磁碟映像或未掛載的磁碟區內，在這台電腦上沒有路徑");
        return;
    }
    const AnalysisText what = kind == AnalysisKind::SaveSnapshot      ? AnalysisText::Save
                              : kind == AnalysisKind::CompareSnapshot ? AnalysisText::Compare
                                                                      : AnalysisText::Duplicates;
    auto job = start_job<AnalysisResult>(
        std::string(analysis_text(what)),
        [kind, data, path = a.snapshot_path](JobProgress& progress) -> std::optional<AnalysisResult> {
            return run_analysis(kind, data->tree, path, progress);
        });
    app.jobs.analysis = AnalysisJob{kind, std::move(data), std::move(job)};
}

void poll_analysis_job(AppState& app) {
    AnalysisState& a = app.analysis;
    if (app.jobs.analysis) {
        std::optional<AnalysisResult> result;
        if (app.jobs.analysis->job.receiver.try_receive(result) != PollState::Pending) {
            app.jobs.analysis.reset();
            if (!result) a.status = "Analysis worker stopped";
            else if (const auto* error = std::get_if<AnalysisError>(&*result)) a.status = error->message;
            else {
                // Removed files' names come from the snapshot, not from a scan: their
                // characters may be new to the atlas.
                if (const auto* compared = std::get_if<SnapshotCompared>(&*result)) {
                    bool grown = false;
                    const std::size_t shown = std::min(compared->rows.size(), SHOWN_COMPARISON_ROWS);
                    for (std::size_t i = 0; i < shown; ++i) grown |= app.fonts.names.add_text(compared->rows[i].path);
                    if (grown) app.fonts.dirty = true;
                }
                a.result = std::make_shared<const AnalysisResult>(std::move(*result));
            }
        }
    }
    if (app.jobs.analysis_export) {
        const auto written = take_result(app.jobs.analysis_export);
        if (app.jobs.analysis_export) return;  // still writing
        if (!written) a.status = "Analysis worker stopped";
        else if (!*written) a.status = written->error();
        else a.status = std::string(analysis_text(AnalysisText::Exported)) + " " + **written;
    }
}

void start_analysis_export(AppState& app) {
    AnalysisState& a = app.analysis;
    if (app.jobs.analysis_export || !a.result || std::holds_alternative<SnapshotSaved>(*a.result)) return;
    std::string path = desktop_dir();
    add_separator(path);
    path += analysis_file_name(file_timestamp());
    app.jobs.analysis_export = start_job<std::expected<std::string, std::string>>(
        std::string(analysis_text(AnalysisText::Export)),
        [result = a.result, path](JobProgress&) -> std::optional<std::expected<std::string, std::string>> {
            const std::string content = std::holds_alternative<SnapshotCompared>(*result)
                                            ? analysis_csv(std::get<SnapshotCompared>(*result))
                                            : analysis_csv(std::get<DuplicateReport>(*result));
            if (auto written = write_new_file(path, content); !written) return std::unexpected(written.error());
            return path;
        });
}

void reveal_analysis_item(AppState& app, std::string_view relative) {
    AnalysisState& a = app.analysis;
    auto scan = app.views.scans.find(a.results_scan);
    std::optional<NodeId> node;
    if (scan != app.views.scans.end()) node = find_relative(scan->second.tree(), scan->second.index(), relative);
    if (!node) {
        a.status = std::string(analysis_text(AnalysisText::NotInScan)) + " " + std::string(relative);
        return;
    }
    ScanView& view = scan->second;
    app.views.current_path = app.top_bar.path_input = scan->first;
    view.selected = *node;
    view.folders.scroll_to_row = reveal_node(view, *node);
    app.layout.view_mode = ViewMode::Folders;
}

namespace {

void start_overlay(AppState& app, const std::string& scan_path, std::shared_ptr<const ScanData> data,
                   std::function<std::expected<std::vector<DiffRow>, std::string>(const ScanData&, JobProgress&)> rows) {
    if (app.jobs.overlay) return;
    auto job = start_job<std::expected<ChangeOverlay, std::string>>(
        std::string(tr("計算變更中…")),
        [data, rows = std::move(rows)](JobProgress& progress) -> std::optional<std::expected<ChangeOverlay, std::string>> {
            auto compared = rows(*data, progress);
            if (!compared) return std::unexpected(compared.error());
            return change_overlay(data->tree, data->index, *compared, progress);
        });
    app.jobs.overlay = OverlayJob{scan_path, std::move(data), std::move(job)};
}

}  // namespace

void start_overlay_from_result(AppState& app) {
    const AnalysisState& a = app.analysis;
    if (!a.result || !std::holds_alternative<SnapshotCompared>(*a.result)) return;
    std::shared_ptr<const ScanData> data = a.results_data.lock();
    const ScanView* view = data ? view_holding(app, a.results_scan, data) : nullptr;
    if (!view) {
        app.analysis.status = std::string(analysis_text(AnalysisText::NotInScan)) + " " + a.results_scan;
        return;
    }
    start_overlay(app, a.results_scan, std::move(data),
                  [result = a.result](const ScanData&, JobProgress&) -> std::expected<std::vector<DiffRow>, std::string> {
                      return std::get<SnapshotCompared>(*result).rows;
                  });
}

void start_overlay_from_snapshot(AppState& app, const std::string& scan_path, const std::string& snapshot) {
    auto found = app.views.scans.find(scan_path);
    if (found == app.views.scans.end()) return;
    start_overlay(app, scan_path, found->second.data,
                  [snapshot](const ScanData& data, JobProgress& progress) {
                      return compare_with_snapshot(data.tree, snapshot, progress);
                  });
}

void poll_overlay_job(AppState& app) {
    if (!app.jobs.overlay) return;
    std::optional<std::expected<ChangeOverlay, std::string>> result;
    if (app.jobs.overlay->job.receiver.try_receive(result) == PollState::Pending) return;
    const OverlayJob done = std::move(*app.jobs.overlay);
    app.jobs.overlay.reset();
    if (!result) return;  // stopped
    if (!*result) {
        set_status(app, done.scan_path + ": " + result->error());
        return;
    }
    auto view = app.views.scans.find(done.scan_path);
    // A rescan since: the overlay is of another tree. (A move to the trash
    // waits for the overlay, so the tree it holds is the one it worked on.)
    if (view == app.views.scans.end() || view->second.data != done.data) return;
    ScanView& v = view->second;
    const ChangeOverlay& overlay = **result;
    set_status(app, change_totals_text(overlay));
    v.changes = ChangeView{std::make_shared<const ChangeOverlay>(std::move(**result)), v.data->generation, true};
    v.highlight_ext.reset();  // the colours are the changes' now
    if (v.folders.sort.key == SortKey::Change) rebuild_rows(v);  // ordered by the previous overlay
    app.views.current_path = app.top_bar.path_input = done.scan_path;
}
