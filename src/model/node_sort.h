#pragma once

// The order of every sortable list of nodes: the folder tree's siblings, the
// largest files, the search results. It lives with the tree so the command-line
// tool and the window order lists alike.

#include <cstdint>
#include <vector>

#include "model/file_tree.h"
#include "model/measure.h"

// Change orders by a snapshot comparison's bytes, which the window keeps
// beside the tree; sort_nodes alone takes it for Size.
enum class SortKey : std::uint8_t { Name, Size, Allocated, Extension, Files, Folders, Modified, Location, Count, Change };
struct SortState {
    SortKey key = SortKey::Size;
    bool descending = true;
    bool operator==(const SortState&) const = default;
};
// The key that orders by a measure: Allocated for space on disk, Size for
// the apparent size. A list's default order is it, largest first.
inline SortKey size_key(Measure measure) { return measure == Measure::Disk ? SortKey::Allocated : SortKey::Size; }
inline SortState default_sort(Measure measure) { return {size_key(measure), true}; }
// Name, Extension and Location start ascending when first clicked.
bool starts_ascending(SortKey key);

// Ascending and stable, then reversed when descending. Text keys are computed
// once per entry. Names collate as the current language reads them, numbers
// by value (text/name_collation.h).
void sort_nodes(const FileTree& tree, std::vector<NodeId>& nodes, SortState sort);
