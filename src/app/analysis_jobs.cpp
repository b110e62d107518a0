#include "app/analysis_jobs.h"

#include "app/analysis_texts.h"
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
        std::optional<std::expected<std::string, std::string>> written;
        if (app.jobs.analysis_export->receiver.try_receive(written) != PollState::Pending) {
            app.jobs.analysis_export.reset();
            if (!written) a.status = "Analysis worker stopped";
            else if (!*written) a.status = written->error();
            else a.status = std::string(analysis_text(AnalysisText::Exported)) + " " + **written;
        }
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
