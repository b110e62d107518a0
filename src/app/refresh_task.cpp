#include "app/refresh_task.h"

#include "app/scan_task.h"
#include "app/search_job.h"
#include "platform/path_problem.h"
#include "text/display_name.h"
#include "text/format.h"

namespace {

// A folder read again: grafted in place, removed when gone, flagged when it
// could not be read (keeping what the scan found rather than showing it empty).
void finish_refresh(AppState& app, const ScanRef& folder, std::optional<FolderRescan> result) {
    if (!result) return;  // stopped
    // A rescan since brought a tree that never had this node.
    ScanView* view = view_holding(app, folder);
    if (!view) return;
    FileTree& tree = view->data->tree;
    // Moved to the trash meanwhile, or read again with a folder above it.
    if (!tree.is_live(folder.node)) return;
    const std::string path = tree.path_of(folder.node);
    switch (result->state) {
        case ReadAgain::Read: {
            // In what the window measures: apparent sizes say little of a sparse file.
            const std::uint64_t before = measured(tree, view->measure)[folder.node];
            if (app.fonts.names.merge(result->name_chars)) app.fonts.dirty = true;
            if (!graft_folder(*view, folder.node, *result)) {
                set_status(app, trf("無法重新整理 {}：掃描結果已達項目數上限", {path}));
                return;
            }
            // The fresh names are not in the results yet.
            if (!view->lists.query.empty()) search_again(app, *view);
            set_status(app, trf("已重新整理 {}：{}（之前 {}）",
                                {path, format_size(measured(tree, view->measure)[folder.node]), format_size(before)}));
            return;
        }
        case ReadAgain::Gone:
            remove_gone_folder(*view, folder.node, result->own_modified);
            set_status(app, trf("{} 已不存在，已從樹中移除", {path}));
            return;
        case ReadAgain::Unreadable:
            if (!(tree.flags[folder.node] & NODE_UNREADABLE)) ++view->data->unreadable_folders;
            tree.flags[folder.node] |= NODE_UNREADABLE;
            set_status(app, trf("無法重新讀取 {}：{}（保留掃描時的內容）", {path, result->error}));
            return;
    }
}

bool being_read(const AppState& app, const ScanView& view, NodeId node) {
    for (const Task& t : app.tasks.tasks)
        if (t.info.kind == TaskKind::Refresh && t.info.target.node == node &&
            t.info.target.data.lock() == view.data)
            return true;
    return false;
}

}  // namespace

void start_refresh(AppState& app, NodeId node) {
    ScanView* view = current_view(app);
    if (!view || node >= view->tree().node_count() || !view->tree().is_live(node)) return;
    const RefreshOffer offer = refresh_offer(*view, node);
    if (!offer.why_not.empty()) return;
    const ScanData& data = *view->data;
    if (node == 0 || data.used_mft) {
        // An image or a device may have gone since: say so rather than fail obscurely.
        if (data.used_mft && !data.paths_on_disk && path_problem(view->source) == PathProblem::Missing) {
            set_status(app, trf("無法重新讀取 {}：找不到磁碟映像或裝置", {view->source}));
            return;
        }
        request_scan(app, view->source, true);
        return;
    }
    if (being_read(app, *view, node)) return;
    const FileTree& tree = view->tree();
    add_task<FolderRescan>(
        app.tasks,
        TaskInfo{TaskKind::Refresh, trf("重新整理 {}…", {display_name(tree.name(node))}), ref_to(*view, node), nullptr,
                 true},
        [root = std::string(tree.name(0)), relative = relative_path(tree, node),
         options = view->options](JobProgress& progress) { return rescan_folder(root, relative, options, progress); },
        [folder = ref_to(*view, node)](AppState& app, std::optional<FolderRescan> result) {
            finish_refresh(app, folder, std::move(result));
        });
}
