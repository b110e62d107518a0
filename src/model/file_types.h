#pragma once

// File types: the rule that names a file's type, and per-type totals of a
// subtree. The folder tree, the type table, the treemap and ombrel-scan all
// use these, so they live with the tree rather than with any view.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/child_index.h"
#include "model/file_tree.h"
#include "model/measure.h"

// "mp4" for "Movie.MP4"; empty for "README", ".profile", "name." and "disk.001".
std::string extension_of(std::string_view name);
// The same without allocating: written lower case into `buf`; an extension
// longer than the buffer goes to `spill` instead.
std::string_view extension_into(std::string_view name, char (&buf)[32], std::string& spill);

// Both measures are counted in the one pass (one more column read): a switch
// of the measure only sorts the totals again.
struct ExtStat {
    std::string extension;
    std::uint64_t bytes = 0;  // apparent size
    std::uint64_t files = 0;
    std::uint64_t allocated = 0;  // space on disk
};
inline std::uint64_t measured(const ExtStat& stat, Measure measure) {
    return measure == Measure::Disk ? stat.allocated : stat.bytes;
}
// Per-type totals of the files below `node`, largest first by apparent size;
// deleted items, further hard-link names and entries the scan excluded are
// left out.
std::vector<ExtStat> extension_stats(const FileTree& tree, const ChildIndex& index, NodeId node);
// The same read in id order on every core, with no index: what
// extension_stats does for a large part of the tree.
std::vector<ExtStat> extension_stats_by_ids(const FileTree& tree, NodeId node);
// `stats` less `gone`, the totals of files that left them: a type left with
// no file goes, the others are largest first by `measure` again. Cheaper
// than counting a large tree again after a part of it went.
void subtract_types(std::vector<ExtStat>& stats, const std::vector<ExtStat>& gone,
                    Measure measure = Measure::Apparent);
// `stats` (largest first by `measure`) plus `more`, the totals of files that
// joined them; largest first again.
void add_types(std::vector<ExtStat>& stats, const std::vector<ExtStat>& more, Measure measure = Measure::Apparent);
// Sorts totals largest first by `measure`, equal ones in the order they were in.
void largest_first(std::vector<ExtStat>& stats, Measure measure = Measure::Apparent);
