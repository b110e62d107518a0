#pragma once

// The flat lists beside the folder tree other than the name search
// (name_search.h): the largest files and the table of file types, plus the
// lines ombrel-scan prints for each. They are computed from a tree and
// returned; caching them (and dropping the cache when the tree's generation
// changes) is the caller's business.

#include <cstdint>
#include <vector>

#include "model/file_tree.h"
#include "model/file_types.h"
#include "model/list_lines.h"
#include "model/node_sort.h"

inline constexpr std::size_t LARGEST_LIMIT = 1000;

// The `limit` largest files by `measure` (not folders, deleted items, items
// inside a deleted folder, further hard-link names or entries the scan
// excluded; never the root), in the order of `sort`. Equal sizes keep the
// smaller ids, so the list is the same on every run.
std::vector<NodeId> largest_files(const FileTree& tree, SortState sort = {}, std::size_t limit = LARGEST_LIMIT,
                                  Measure measure = Measure::Apparent);

// The type table of the whole scan (node 0): bytes and file count per
// extension, in the order of `sort`. The totals are extension_stats of node 0
// (types in the same order), counted on all cores.
std::vector<ExtStat> ext_table_rows(const FileTree& tree, SortState sort = {});
// The same from totals already made (the scan thread's `root_extensions`,
// which hold while the tree is unchanged). Largest first by either measure,
// equal totals keep the order they came in (extension_stats: the order their
// types first appear).
std::vector<ExtStat> ext_table_rows(std::vector<ExtStat> whole_scan, SortState sort = {});
// Stable ascending by the extension (Name, Extension: as UTF-8 bytes), the file
// count (Files, Count), the space on disk (Allocated) or the apparent bytes
// (any other key), then reversed when descending.
void sort_ext_rows(std::vector<ExtStat>& rows, SortState sort);

// ombrel-scan's list outputs (see list_lines.h).
// --largest N: "size<TAB>path" for the `count` largest files, largest first;
// paths escaped as in the TSV export.
void write_largest_lines(const FileTree& tree, std::size_t count, const LineSink& line);
// --types: "extension<TAB>bytes<TAB>files<TAB>share" per type, largest first,
// as the type table's default order. The extension is lower case without its
// dot, escaped as paths are; empty for files without one. The share of the
// scan's total size is a percentage with one decimal ("12.5%"), 0.0% when the
// scan is empty.
void write_type_lines(const FileTree& tree, const LineSink& line);
