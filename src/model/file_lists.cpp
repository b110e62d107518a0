/*
 * Builds the largest-files list and the per-extension table from a tree, and writes each of them
 * as text lines through a sink. largest_files gathers the top ids chunk by chunk, filtering out
 * folders and other excluded entries, and the table comes from the extension totals of node 0.
 * Both are re-sorted only when the requested order is not the default one for the measure.
 */
#include "model/file_lists.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "model/largest_nodes.h"
#include "model/id_chunks.h"
#include "text/tsv.h"

std::vector<NodeId> largest_files(const FileTree& tree, SortState sort, std::size_t limit, Measure measure) {
    // An empty mask means no node is skipped for lying inside a deleted folder.
    const std::vector<std::uint8_t> live = live_mask(tree);
    const PodArray<std::uint64_t>& sizes = measured(tree, measure);
    std::vector<NodeId> out = collect_largest(
        tree.node_count(), limit, std::size_t{1} << 16, [&](NodeId first, NodeId end, Collector& c) {
            for (NodeId n = first; n < end; ++n) {
                if (tree.flags[n] & (NODE_DIR | NODE_DELETED | NODE_HARDLINK | NODE_EXCLUDED)) continue;
                // The cheap size test runs first, so the mask is read only for sizes that would
                // enter the list.
                if (!c.kept.wants(sizes[n], n)) continue;
                if (!live.empty() && !live[n]) continue;
                c.kept.add(sizes[n], n);
            }
        });
    // With the default order the list stands as collect_largest returned it.
    if (sort != default_sort(measure)) sort_nodes(tree, out, sort);
    return out;
}

void sort_ext_rows(std::vector<ExtStat>& rows, SortState sort) {
    switch (sort.key) {
        case SortKey::Name:
        case SortKey::Extension:
            std::stable_sort(rows.begin(), rows.end(),
                             [](const ExtStat& a, const ExtStat& b) { return a.extension < b.extension; });
            break;
        case SortKey::Files:
        case SortKey::Count:
            std::stable_sort(rows.begin(), rows.end(), [](const ExtStat& a, const ExtStat& b) { return a.files < b.files; });
            break;
        case SortKey::Allocated:
            std::stable_sort(rows.begin(), rows.end(),
                             [](const ExtStat& a, const ExtStat& b) { return a.allocated < b.allocated; });
            break;
        default:
            std::stable_sort(rows.begin(), rows.end(), [](const ExtStat& a, const ExtStat& b) { return a.bytes < b.bytes; });
            break;
    }
    // Reversing a stable ascending sort also reverses equal rows, so with descending order rows of
    // equal value appear in the opposite of their incoming order.
    if (sort.descending) std::reverse(rows.begin(), rows.end());
}

std::vector<ExtStat> ext_table_rows(std::vector<ExtStat> whole_scan, SortState sort) {
    // Disk is tested before Apparent; both defaults go to largest_first, any other order to
    // sort_ext_rows.
    if (sort == default_sort(Measure::Disk)) largest_first(whole_scan, Measure::Disk);
    else if (sort == default_sort(Measure::Apparent)) largest_first(whole_scan, Measure::Apparent);
    else sort_ext_rows(whole_scan, sort);
    return whole_scan;
}

std::vector<ExtStat> ext_table_rows(const FileTree& tree, SortState sort) {
    return ext_table_rows(extension_stats_by_ids(tree, 0), sort);
}

void write_largest_lines(const FileTree& tree, std::size_t count, const LineSink& line) {
    // Takes the default order and stops at the first line the sink refuses.
    for (const NodeId n : largest_files(tree, {}, count))
        if (!line(size_path_line(tree, n))) return;
}

void write_type_lines(const FileTree& tree, const LineSink& line) {
    // Node 0's size is the whole scan; an empty tree gives a total of 0, and then every share
    // prints as 0.0%.
    const std::uint64_t total = tree.node_count() > 0 ? tree.size[0] : 0;
    std::string text;
    for (const ExtStat& row : ext_table_rows(tree)) {
        // Example: 250 bytes of a 2000-byte scan gives 12.5, printed as "12.5%".
        const double percent = total == 0 ? 0.0 : 100.0 * static_cast<double>(row.bytes) / static_cast<double>(total);
        char share[32];
        std::snprintf(share, sizeof share, "%.1f%%", percent);
        // One buffer reused across rows; it is cleared before each row is written into it.
        text.clear();
        append_tsv_escaped(text, row.extension);
        text += '\t' + std::to_string(row.bytes) + '\t' + std::to_string(row.files) + '\t' + share + '\n';
        if (!line(text)) return;
    }
}
