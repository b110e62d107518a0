#include "app/item_jobs.h"

#include <algorithm>
#include <new>

#include "insights/folder_csv.h"
#include "model/file_lists.h"
#include "model/file_types.h"
#include "model/tree_walk.h"
#include "platform/drives.h"
#include "platform/shell.h"
#include "platform/trash.h"
#include "text/format.h"

namespace {

// What a finished move tells the window: the totals by type of the files it
// took, counted on the task before the move, so the type table and the legend
// need not count the whole tree again.
struct TrashMoved {
    std::optional<std::vector<ExtStat>> types;  // none when they could not be counted
};

// Why a move did not happen, as the status line says it.
std::string refusal_text(const TrashError& error) {
    switch (error.refusal) {
        case TrashRefusal::FolderChanged:
            return std::string(tr("路徑上的資料夾已經變更（變成連結或換成另一個資料夾），沒有移動任何項目"));
        case TrashRefusal::ItemChanged:
            return std::string(tr("這個項目已經變更（同一個名稱現在是另一個檔案、資料夾或連結），沒有移動任何項目"));
        case TrashRefusal::System: break;
    }
    return error.message;
}

void finish_trash(AppState& app, const ScanRef& item, const std::string& relative, const std::string& full_path,
                  std::optional<std::expected<TrashMoved, TrashError>> result) {
    if (!result || !*result) {
        set_status(app, trf("無法刪除 {}：{}", {full_path, result ? refusal_text(result->error()) : std::string(tr("已取消"))}));
        return;
    }
    if (path_exists(full_path)) {
        set_status(app, std::string(tr("刪除未完成：項目仍然存在")));
        return;
    }
    // A rescan may have replaced the tree meanwhile: the new one never had the item.
    if (ScanView* view = view_holding(app, item)) {
        // A refresh that ended first put its own node where the item was,
        // if it still saw the item there.
        std::optional<NodeId> node = item.node;
        std::optional<std::vector<ExtStat>> types = std::move((*result)->types);
        if (!view->tree().is_live(item.node)) {
            node = find_relative(view->tree(), view->index(), relative);
            types.reset();
        }
        const std::uint64_t size = node ? remove_subtree(*view, *node, std::move(types)) : 0;
        set_status(app, trf("已移到資源回收筒：{}（{}）", {full_path, format_size(size)}));
    }
    // The freed space shows in the drives' tooltips and the disk line.
    for (DriveInfo& d : app.views.drives) {
        const DiskSpace space = disk_space(d.root);
        d.ok = space.ok;
        d.total = space.total;
        d.free = space.free;
    }
}

}  // namespace

std::expected<TrashItem, TrashError> identify_for_trash(const FileTree& tree, NodeId node) {
    std::vector<std::string> names;
    for (NodeId n = node; n != 0 && n != NO_NODE; n = tree.parent[n]) names.emplace_back(tree.name(n));
    std::reverse(names.begin(), names.end());
    return identify_trash_item(std::string(tree.name(0)), std::move(names), tree.is_dir(node));
}

void start_trash(AppState& app) {
    std::optional<PendingDelete> pending = std::exchange(app.dialogs.pending_delete, std::nullopt);
    if (!pending || find_task(app.tasks, TaskKind::Trash)) return;
    const ScanRef& item = pending->item;
    const ScanView* view = view_holding(app, item);
    if (!view || item.node >= view->tree().node_count() || item.node == 0 || !view->tree().is_live(item.node)) return;
    std::string full = view->tree().path_of(item.node);
    // When asked, the path already led to something else than the scan
    // listed (or nowhere): nothing to move.
    if (!pending->target) {
        set_status(app, trf("無法刪除 {}：{}", {full, refusal_text(pending->target.error())}));
        return;
    }
    // Nothing changes the tree while the move runs: only its end does, and
    // those of the corrections started before it, which may land while the
    // move would count the item's types: then the window counts them. The
    // tree is let go once counted: a rescan during a long move frees it.
    std::shared_ptr<const ScanData> counted;
    if (!correction_pending(app.tasks, view->data.get())) counted = view->data;
    add_task<std::expected<TrashMoved, TrashError>>(
        app.tasks, TaskInfo{TaskKind::Trash, std::string(tr("刪除中…")), item, nullptr, true},
        [target = std::move(*pending->target), data = std::move(counted),
         node = item.node](JobProgress&) mutable -> std::optional<std::expected<TrashMoved, TrashError>> {
            TrashMoved moved;
            try {
                if (data) moved.types = extension_stats(data->tree, data->index, node);
            } catch (const std::bad_alloc&) {
                // The window counts them itself; the move matters more.
            }
            data.reset();
            if (auto done = move_to_recycle_bin(target); !done) return std::unexpected(std::move(done.error()));
            return moved;
        },
        [item, full, relative = relative_path(view->tree(), item.node)](
            AppState& app, std::optional<std::expected<TrashMoved, TrashError>> result) {
            finish_trash(app, item, relative, full, std::move(result));
        });
}

void start_export(AppState& app, NodeId node, bool folders_only) {
    ScanView* view = current_view(app);
    if (find_task(app.tasks, TaskKind::ExportCsv) || !view || node >= view->tree().node_count()) return;
    const FileTree& tree = view->tree();
    const std::string name = node == 0 ? tree.path_of(0) : std::string(tree.name(node));
    const std::string folder = desktop_dir();
    const std::string file_name = export_file_name(name, folders_only, file_timestamp());
    // The copy of millions of items takes seconds: the task makes it from the
    // tree it shares, which nothing changes meanwhile (see tree_in_use).
    add_task<std::expected<CsvExported, std::string>>(
        app.tasks, TaskInfo{TaskKind::ExportCsv, std::string(tr("匯出中…")), ref_to(*view, node), view->data, false},
        [data = std::shared_ptr<const ScanData>(view->data), node, folder, file_name, folders_only,
         words = csv_words()](JobProgress&) -> std::optional<std::expected<CsvExported, std::string>> {
            return write_folder_csv(copy_subtree(data->tree, data->index, node, folders_only), folder, file_name,
                                    folders_only, words);
        },
        [](AppState& app, std::optional<std::expected<CsvExported, std::string>> result) {
            if (!result) return;
            if (*result) {
                set_status(app, trn("已匯出 {0} 筆到 {1}", {(*result)->rows, (*result)->path}));
                show_in_file_manager((*result)->path);
            } else {
                set_status(app, trf("匯出失敗：{}", {result->error()}));
            }
        });
}
