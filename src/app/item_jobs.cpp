#include "app/item_jobs.h"

#include <new>

#include "model/file_lists.h"
#include "model/file_types.h"
#include "model/tree_walk.h"
#include "platform/drives.h"
#include "platform/shell.h"
#include "platform/trash.h"
#include "text/format.h"

void start_trash(AppState& app) {
    std::optional<PendingDelete> pending = std::exchange(app.dialogs.pending_delete, std::nullopt);
    if (!pending || app.jobs.trash) return;
    const ScanView* view = view_holding(app, pending->path, pending->data);
    if (!view || pending->node >= view->tree().node_count() || pending->node == 0) return;
    std::string full = view->tree().path_of(pending->node);
    // Nothing changes the tree while the move runs: only its end does. The
    // tree is let go once counted: a rescan during a long move frees it.
    auto job = start_job<std::expected<TrashMoved, std::string>>(
        std::string(tr("刪除中…")),
        [path = full, data = std::shared_ptr<const ScanData>(view->data),
         node = pending->node](JobProgress&) mutable -> std::optional<std::expected<TrashMoved, std::string>> {
            TrashMoved moved;
            try {
                moved.types = extension_stats(data->tree, data->index, node);
            } catch (const std::bad_alloc&) {
                // The window counts them itself; the move matters more.
            }
            data.reset();
            if (auto done = move_to_recycle_bin(path); !done) return std::unexpected(std::move(done.error()));
            return moved;
        });
    app.jobs.trash = TrashJob{pending->path, std::move(full), pending->node, pending->data, std::move(job)};
}

std::uint64_t remove_from_view(ScanView& view, NodeId node, std::optional<std::vector<ExtStat>> types) {
    ScanData& data = *view.data;
    FileTree& tree = data.tree;
    const std::uint64_t size = tree.size[node];
    const NodeId parent = tree.parent[node];
    // Whether `n` is `above` or below it.
    const auto within = [&](NodeId n, NodeId above) {
        for (NodeId p = n; p != NO_NODE; p = tree.parent[p])
            if (p == above) return true;
        return false;
    };
    // The type table and a legend drawn for a folder above the node lose the
    // node's types; a legend elsewhere keeps all of its own. Either is
    // rebuilt from scratch otherwise.
    TypeTableState& table = view.types;
    TreemapState& map = view.treemap;
    const bool table_kept = table.rows && table.generation == data.generation;
    const bool legend_current = map.legend_root && map.legend_generation == data.generation;
    const bool legend_less = legend_current && within(parent, *map.legend_root);
    const bool legend_kept = legend_less || (legend_current && !within(*map.legend_root, node));
    if ((table_kept || legend_less) && !types) types = extension_stats(tree, data.index, node);
    tree.mark_deleted(node);
    for (NodeId p = parent; p != NO_NODE; p = tree.parent[p]) data.index.sort_children_by_size(p, tree);
    // Every other cache built from the tree (rows, treemap, lists) is
    // rebuilt when next drawn.
    ++data.generation;
    if (table_kept) {
        std::vector<ExtStat> rows = std::move(*table.rows);
        subtract_types(rows, *types);
        table.rows = ext_table_rows(std::move(rows), table.sort);
        table.generation = data.generation;
    }
    if (legend_less) subtract_types(map.legend, *types);
    if (legend_kept) map.legend_generation = data.generation;
    view.lists.largest.reset();
    const auto gone = [&](NodeId n) { return within(n, node); };
    std::erase_if(view.lists.search_results, gone);
    if (gone(view.treemap.root)) view.treemap.root = parent;
    view.selected = parent;
    rebuild_rows(view);
    return size;
}

void start_export(AppState& app, NodeId node, bool folders_only) {
    ScanView* view = current_view(app);
    if (app.jobs.export_csv || !view || node >= view->tree().node_count()) return;
    const FileTree& tree = view->tree();
    const std::string name = node == 0 ? tree.path_of(0) : std::string(tree.name(node));
    std::string path = desktop_dir();
    add_separator(path);
    path += export_file_name(name, folders_only, file_timestamp());
    // The copy of millions of items takes seconds: the job makes it from the
    // tree it shares, which nothing changes meanwhile (see tree_in_use).
    app.jobs.export_reads = view->data;
    app.jobs.export_csv = start_job<std::expected<CsvExported, std::string>>(
        std::string(tr("匯出中…")),
        [data = app.jobs.export_reads, node, path, folders_only,
         words = csv_words()](JobProgress&) -> std::optional<std::expected<CsvExported, std::string>> {
            return write_folder_csv(copy_subtree(data->tree, data->index, node, folders_only), path, folders_only,
                                    words);
        });
}

void poll_item_jobs(AppState& app) {
    // An analysis, an export, an overlay or a search reads the tree it was started on: correcting
    // that tree now would change it under them, so the correction waits.
    const std::shared_ptr<const ScanData> moved_from = app.jobs.trash ? app.jobs.trash->data.lock() : nullptr;
    const bool tree_in_use = moved_from && ((app.jobs.analysis && app.jobs.analysis->data == moved_from) ||
                                            (app.jobs.export_csv && app.jobs.export_reads == moved_from) ||
                                            (app.jobs.overlay && app.jobs.overlay->data == moved_from) ||
                                            (app.jobs.search && app.jobs.search->data == moved_from));
    if (app.jobs.trash && !tree_in_use) {
        std::optional<std::expected<TrashMoved, std::string>> result;
        if (app.jobs.trash->job.receiver.try_receive(result) != PollState::Pending) {
            const TrashJob done = std::move(*app.jobs.trash);
            app.jobs.trash.reset();
            if (!result || !*result) {
                set_status(app, trf("無法刪除 {}：{}", {done.full_path, result ? result->error() : tr("已取消")}));
            } else if (path_exists(done.full_path)) {
                set_status(app, std::string(tr("刪除未完成：項目仍然存在")));
            } else {
                // A rescan may have replaced the tree meanwhile: the new one never had the item.
                if (view_holding(app, done.scan_path, done.data)) {
                    const std::uint64_t size = remove_from_view(app.views.scans.at(done.scan_path), done.node,
                                                                     std::move((*result)->types));
                    set_status(app, trf("已移到資源回收筒：{}（{}）", {done.full_path, format_size(size)}));
                }
                // The freed space shows in the drives' tooltips and the disk line.
                for (DriveInfo& d : app.views.drives) {
                    const DiskSpace space = disk_space(d.root);
                    d.ok = space.ok;
                    d.total = space.total;
                    d.free = space.free;
                }
            }
        }
    }
    const auto result = take_result(app.jobs.export_csv);
    if (!app.jobs.export_csv) app.jobs.export_reads.reset();
    if (result) {
        if (*result) {
            set_status(app, trf("已匯出 {} 筆到 {}", {std::to_string((*result)->rows), (*result)->path}));
            show_in_file_manager((*result)->path);
        } else {
            set_status(app, trf("匯出失敗：{}", {result->error()}));
        }
    }
}
