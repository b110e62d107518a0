/*
 * Applies, once a frame, the requests the panels gathered in ViewActions to the AppState:
 * selection and tree state, table sorting, dialogs, settings, and the start of background jobs. A
 * first pass picks the one view request from a panel that counts; every other panel view request
 * is skipped, while App requests and all other kinds run in list order. Each entry is dispatched
 * by std::visit over an Overloaded set of lambdas, one per request type. Node requests are checked
 * against the view current at that entry, which an earlier entry in the same list may have
 * changed.
 */
#include "app/apply_view_actions.h"

#include <imgui.h>

#include "app/analysis_jobs.h"
#include "app/app_state.h"
#include "app/item_jobs.h"
#include "app/panel_tasks.h"
#include "app/refresh_task.h"
#include "app/scan_task.h"
#include "app/search_job.h"
#include "model/file_lists.h"
#include "platform/shell.h"
#include "scanner/exclude_rules.h"
#include "settings/settings.h"
#include "text/utf8.h"

namespace {

// Merges the lambdas into one callable whose operator() overloads are chosen by the request's
// type; aggregate argument deduction builds it from the lambda list without a deduction guide.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

void save_setting(const char* key, std::string value) {
    set_setting(std::pair<std::string, std::string>{key, std::move(value)}, {key});
}

}  // namespace

void apply_view_actions(AppState& app, const ViewActions& actions) {
    // The one view request that counts this frame: from the panel first in
    // ViewSource's order, the later one within a panel.
    const std::pair<ViewSource, ViewAction>* chosen = nullptr;
    // The greatest ViewSource wins, and `>=` lets a later entry of that source replace an earlier
    // one. Example: with A before B in ViewSource, the list A1, B1, B2 ends on B2, and B1, A1 ends
    // on B1.
    for (const auto& entry : actions.list)
        if (entry.first != ViewSource::App && is_view_request(entry.second) &&
            (!chosen || entry.first >= chosen->first))
            chosen = &entry;

    for (const auto& entry : actions.list) {
        const auto& [source, action] = entry;
        // Comparing addresses picks out the chosen entry alone, even when another entry holds an
        // equal request.
        if (source != ViewSource::App && is_view_request(action) && &entry != chosen) continue;
        // Looked up again for every entry: SwitchPath changes current_path, which current_view
        // reads.
        ScanView* view = current_view(app);
        // Node requests are about the scan shown; a node it does not have is ignored.
        const auto node_ok = [&](NodeId n) { return view && n < view->tree().node_count(); };
        // What needs the real file: never tried on the items of a disk image.
        const auto on_disk = [&](NodeId n) { return node_ok(n) && view->data->paths_on_disk; };
        // What needs the whole tree waits for the end of a scan shown as it grows.
        const bool whole = view && !still_reading(*view);
        std::visit(
            Overloaded{
                [&](const request::Select& r) {
                    if (!node_ok(r.node)) return;
                    view->selected = r.node;
                    // When the request names a row, it goes to the table the view's mode shows, so
                    // that row is kept in view.
                    keep_in_treemap(*view, r.node);
                    if (!r.row) return;
                    if (view->mode == ViewMode::Folders) view->folders.keep_in_view = r.row;
                    else view->lists.keep_in_view = r.row;
                },
                [&](const request::Reveal& r) {
                    if (!node_ok(r.node)) return;
                    view->selected = r.node;
                    keep_in_treemap(*view, r.node);
                    // The row reveal_node gives is scrolled to, and the mode switches to Folders
                    // so it is on screen.
                    view->folders.scroll_to_row = reveal_node(*view, r.node);
                    view->mode = ViewMode::Folders;
                },
                [&](const request::Zoom& r) {
                    if (!node_ok(r.node)) return;
                    // The node becomes the treemap's root, and the treemap is shown again even if
                    // it was hidden.
                    view->treemap.root = r.node;
                    view->selected = r.node;
                    app.layout.treemap_shown = true;
                    view->folders.scroll_to_row = reveal_node(*view, r.node);
                },
                [&](const request::AskTrash& r) {
                    // The confirmation opens from this; one delete at a time, never the root.
                    if (on_disk(r.node) && whole && r.node != 0 && !app.dialogs.pending_delete &&
                        !find_task(app.tasks, TaskKind::Trash))
                        app.dialogs.pending_delete = PendingDelete{ref_to(*view, r.node),
                                                                    ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0,
                                                                    identify_for_trash(view->tree(), r.node)};
                    else if (r.node == 0 && on_disk(0) && whole)
                        set_status(app, std::string(tr("掃描的資料夾本身不能移到資源回收筒；請選取裡面的項目")));
                },
                [&](const request::ExportFolder& r) {
                    // An export asked for while the scan is still growing is dropped, not queued.
                    if (whole) start_export(app, r.node, r.folders_only);
                },
                [&](const request::Refresh& r) { start_refresh(app, r.node); },
                [&](const request::ToggleFolder& r) {
                    if (!node_ok(r.node)) return;
                    // Flips the node's expansion flag; the visible rows are then rebuilt from the
                    // flags.
                    view->folders.expanded[r.node] ^= 1;
                    rebuild_rows(*view);
                },
                [&](const request::SortFolderTree& r) {
                    if (!view) return;
                    view->folders.sort = r.sort;
                    // The rows are rebuilt rather than re-sorted in place, since order decides
                    // which rows follow which.
                    rebuild_rows(*view);
                },
                [&](const request::SortFileTable& r) {
                    if (!view) return;
                    FileListState& lists = view->lists;
                    lists.sort = r.sort;
                    // The largest-files list is sorted only once it has been collected; the search
                    // results are sorted either way, even when empty.
                    if (lists.largest) sort_nodes(view->tree(), *lists.largest, r.sort);
                    sort_nodes(view->tree(), lists.search_results, r.sort);
                },
                [&](const request::SortTypeTable& r) {
                    if (!view) return;
                    view->types.sort = r.sort;
                    // The type rows exist only once a type count has run.
                    if (view->types.rows) sort_ext_rows(*view->types.rows, r.sort);
                },
                [&](const request::Highlight& r) {
                    if (!view) return;
                    view->highlight_ext = r.extension;
                    // A type highlight and the change colours do not mix.
                    if (r.extension && view->changes) view->changes->treemap_colours = false;
                },
                [&](const request::OpenItem& r) {
                    if (!on_disk(r.node)) return;
                    const std::string path = view->tree().path_of(r.node);
                    // Open and Show work only on scans whose paths are on disk; a failure is
                    // reported in the status bar, not as an error dialog.
                    if (!open_item(path)) set_status(app, trf("無法開啟 {}", {path}));
                },
                [&](const request::ShowItem& r) {
                    if (!on_disk(r.node)) return;
                    const std::string path = view->tree().path_of(r.node);
                    if (!show_in_file_manager(path)) set_status(app, trf("無法顯示 {}", {path}));
                },
                [&](const request::CopyPath& r) {
                    if (!node_ok(r.node)) return;
                    // The clipboard holds text: a path that is not UTF-8 goes as
                    // the file URI that names its exact bytes, and says so.
                    const std::string path = view->tree().path_of(r.node);
                    if (is_valid_utf8(path)) {
                        ImGui::SetClipboardText(path.c_str());
                        set_status(app, trf("已複製路徑：{}", {path}));
                    } else {
                        const std::string uri = file_uri(path);
                        ImGui::SetClipboardText(uri.c_str());
                        set_status(app, trf("路徑含有不是 UTF-8 的位元組，已改以 file:// URI 複製：{}", {uri}));
                    }
                },
                [&](const request::ConfirmTrash&) { start_trash(app); },
                [&](const request::CancelTrash&) { app.dialogs.pending_delete.reset(); },
                [&](const request::Scan& r) { request_scan(app, r.path, r.force); },
                [&](const request::StopScan& r) { stop_scan(app, r.path); },
                [&](const request::SwitchPath& r) {
                    // Normalised once and written to both the shown path and the path box, so the
                    // two agree.
                    app.views.current_path = app.top_bar.path_input = normalize_scan_path(r.path);
                },
                [&](const request::CloseScan& r) { close_scan(app, r.path); },
                [&](const request::Search&) {
                    // A search needs the whole tree, like the analyses below.
                    if (whole) start_search(app);
                },
                [&](const request::SetLanguage& r) {
                    // The language is set first because the Name sort below collates by it.
                    set_current_language(r.language);
                    save_setting("lang", std::string(language_code(r.language)));
                    apply_fonts(app.fonts, r.language);
                    // Names collate as the language reads them.
                    for (auto& [key, scan] : app.views.scans) {
                        // Only finished scans in views.scans are re-sorted, and only where their
                        // sort is by name; other keys do not depend on the language.
                        if (scan.folders.sort.key == SortKey::Name) rebuild_rows(scan);
                        FileListState& lists = scan.lists;
                        if (lists.sort.key != SortKey::Name) continue;
                        if (lists.largest) sort_nodes(scan.tree(), *lists.largest, lists.sort);
                        sort_nodes(scan.tree(), lists.search_results, lists.sort);
                    }
                },
                [&](const request::SetTheme& r) {
                    app.prefs.theme = r.theme;
                    // Nothing is restyled here: effective_dark reads prefs.theme, and styled_dark
                    // records what was last applied.
                    save_setting("theme", std::string(theme_setting_value(r.theme)));
                },
                [&](const request::SetExact& r) {
                    app.prefs.search_exact = r.exact;
                    // Stored as "1" or "0".
                    save_setting("search_exact", r.exact ? "1" : "0");
                },
                [&](const request::SetMeasure& r) {
                    app.prefs.measure = r.measure;
                    // The new measure becomes the default for views shown later.
                    save_setting("measure", std::string(measure_setting_value(r.measure)));
                    // The scan shown follows at once; the others when they are shown.
                    if (view) set_measure(*view, r.measure);
                },
                [&](const request::SetViewMode& r) {
                    if (view) view->mode = r.mode;
                },
                [&](const request::ShowTreemap& r) { app.layout.treemap_shown = r.shown; },
                [&](const request::ShowSidePanel& r) { app.layout.side_open_when_narrow = r.shown; },
                [&](const request::ShowAbout&) { app.dialogs.about = true; },
                [&](const request::ShowAnalysis&) {
                    // Snapshots may have come or gone since it was last open.
                    if (!app.dialogs.analysis) app.analysis.snapshots_stale = true;
                    app.dialogs.analysis = true;
                },
                [&](const request::ShowScanOptions&) {
                    // Asking again while the window is open keeps the edits in progress instead of
                    // rereading the file.
                    if (app.dialogs.scan_options) return;
                    // The file as it is now: it may have been edited by hand.
                    app.prefs.scan = read_scan_settings();
                    std::string text;
                    // Each pattern ends with a newline, one a line in the text box; pattern_lines
                    // splits them back on Save.
                    for (const std::string& p : app.prefs.scan.patterns) text += p + "\n";
                    app.dialogs.scan_options = ScanOptionsDialog{std::move(text), app.prefs.scan.caches,
                                                                  app.prefs.scan.cross_mounts, {}};
                },
                [&](const request::SaveScanOptions&) {
                    if (!app.dialogs.scan_options) return;
                    ScanOptionsDialog& dialog = *app.dialogs.scan_options;
                    ScanSettings exclude{pattern_lines(dialog.patterns), dialog.exclude_caches, dialog.cross_mounts};
                    // The patterns are compiled only to check them: on an error the window stays
                    // open with the message, and nothing is written.
                    if (auto rules = compile_exclude_rules(exclude.patterns); !rules) {
                        dialog.error = std::move(rules.error());
                        return;
                    }
                    // For the next scan: a running one keeps the rules it started with.
                    write_scan_settings(exclude);
                    // The preferences take the new settings only after they are written, so the
                    // status bar shows what the file holds.
                    app.prefs.scan = std::move(exclude);
                    app.dialogs.scan_options.reset();
                },
                [&](const request::CloseScanOptions&) { app.dialogs.scan_options.reset(); },
                [&](const request::ShowOpenFile&) {
                    // An open window keeps the path typed in it.
                    if (!app.dialogs.open_file) app.dialogs.open_file = std::string();
                },
                [&](const request::OpenScanFile& r) {
                    app.dialogs.open_file.reset();
                    open_scan_file(app, r.path);
                    // The path box is set from current_path after open_scan_file, so it names
                    // whatever source that call made current.
                    app.top_bar.path_input = app.views.current_path;
                },
                [&](const request::CloseOpenFile&) { app.dialogs.open_file.reset(); },
                [&](const request::StartAnalysis& r) {
                    // Both analysis starts wait for the whole tree; a request during a growing
                    // scan is dropped.
                    if (whole) start_analysis_job(app, r.kind);
                },
                [&](const request::CompareWithKept& r) {
                    if (whole) start_analysis_job(app, AnalysisKind::CompareSnapshot, r.path);
                },
                [&](const request::PickSnapshot& r) {
                    // An empty path undoes the choice: the list is read again and the newest
                    // snapshot of the folder shown is proposed once more. chosen_for records the
                    // folder the list was made for.
                    app.analysis.compare_path = r.path;
                    // Emptied: the proposal comes back.
                    app.analysis.compare_path_chosen = !r.path.empty();
                    app.analysis.chosen_for = app.analysis.snapshots_listed_for;
                    if (r.path.empty()) app.analysis.snapshots_stale = true;
                },
                [&](const request::ListSnapshots&) { app.analysis.snapshots_stale = true; },
                [&](const request::StopAnalysis&) {
                    // The search ends with what it found so far.
                    if (Task* task = find_task(app.tasks, TaskKind::Analysis)) task->progress->cancel = true;
                },
                [&](const request::ExportAnalysis&) { start_analysis_export(app); },
                [&](const request::ShowPath& r) {
                    if (!show_in_file_manager(r.path)) set_status(app, trf("無法顯示 {}", {r.path}));
                },
                [&](const request::RevealResult& r) { reveal_analysis_item(app, r.relative); },
                [&](const request::ShowChanges&) { start_overlay_from_result(app); },
                [&](const request::HideChanges&) {
                    // Only a view with a changes overlay has one to drop.
                    if (view && view->changes) drop_changes(*view);
                },
                [&](const request::ChangeColours& r) {
                    if (!view || !view->changes) return;
                    view->changes->treemap_colours = r.on;
                    // The mirror of Highlight: turning change colours on clears the type
                    // highlight.
                    if (r.on) view->highlight_ext.reset();
                },
                [&](const request::FocusSearch&) {
                    app.top_bar.focus_search = true;
                    // Zero asks for another frame at once, so the search box takes focus without
                    // waiting for input.
                    app.repaint_after = 0.0;
                },
                [&](const request::CountTypes& r) { start_type_count(app, r.root); },
                [&](const request::CollectLargest&) { start_largest(app); },
                [&](const request::ReadVolumeWithRights& r) { read_volume_with_rights(app, r.path, r.device); },
                [&](const request::OpenLink& r) { open_uri(r.uri); },
            },
            action);
    }
}
