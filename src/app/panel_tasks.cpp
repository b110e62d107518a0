/*
 * Runs the type count and the largest-files list off the UI thread, each against a shared copy of
 * the scan's data. The tree generation is captured when the task starts. The completion callback
 * receives AppState, finds the view again through its ScanRef, and drops the result if the tree
 * has changed since.
 */
#include "app/panel_tasks.h"

#include <algorithm>

#include "model/file_lists.h"
#include "model/file_types.h"

void start_type_count(AppState& app, NodeId root) {
    ScanView* view = current_view(app);
    // A missing view, or a root beyond the tree's node count, starts nothing.
    if (!view || root >= view->tree().node_count()) return;
    // A count for the same scan and root already on the board makes this call do nothing.
    for (const Task& t : app.tasks.tasks)
        if (t.info.kind == TaskKind::TypeCount && t.info.target.scan == view->key && t.info.target.node == root) return;
    const std::uint64_t generation = view->data->generation;
    // Quiet: no label, so the status bar does not flicker with it.
    add_task<std::vector<ExtStat>>(
        app.tasks, TaskInfo{TaskKind::TypeCount, {}, ref_to(*view, root), view->data, false},
        [data = std::shared_ptr<const ScanData>(view->data), root](JobProgress&) {
            return std::optional(extension_stats(data->tree, data->index, root));
        },
        [ref = ref_to(*view, root), generation](AppState& app, std::optional<std::vector<ExtStat>> types) {
            ScanView* v = view_holding(app, ref);
            if (!types || !v || v->data->generation != generation) return;
            // Only a count from node 0 fills the type table, and only when the table is empty or
            // comes from an older generation.
            if (ref.node == 0 && (!v->types.rows || v->types.generation != generation)) {
                v->types.rows = ext_table_rows(*types, v->types.sort);
                v->types.generation = generation;
            }
            TreemapState& map = v->treemap;
            // The legend takes the result only if the treemap is still rooted where the count
            // began. Otherwise the result is discarded.
            if (map.root == ref.node) {
                map.legend = std::move(*types);
                largest_first(map.legend, v->measure);
                map.legend_root = ref.node;
                map.legend_generation = generation;
            }
        });
}

void start_largest(AppState& app) {
    ScanView* view = current_view(app);
    // Only one Largest task per scan can run, whatever node the panel shows.
    if (!view || find_task(app.tasks, TaskKind::Largest, view->key)) return;
    const std::uint64_t generation = view->data->generation;
    add_task<std::vector<NodeId>>(
        app.tasks, TaskInfo{TaskKind::Largest, {}, ref_to(*view, 0), view->data, false},
        [data = std::shared_ptr<const ScanData>(view->data), sort = view->lists.sort,
         measure = view->measure](JobProgress&) {
            return std::optional(largest_files(data->tree, sort, LARGEST_LIMIT, measure));
        },
        [ref = ref_to(*view, 0), generation, sort = view->lists.sort, measure = view->measure](
            AppState& app, std::optional<std::vector<NodeId>> largest) {
            ScanView* v = view_holding(app, ref);
            // Measured another way meanwhile: the list asks again.
            if (!largest || !v || v->data->generation != generation || v->measure != measure) return;
            // Sorted another way meanwhile.
            if (v->lists.sort != sort) sort_nodes(v->tree(), *largest, v->lists.sort);
            v->lists.largest = std::move(*largest);
            v->lists.largest_generation = generation;
        });
}
