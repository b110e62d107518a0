#pragma once

// What a size means: the space an item takes on the disk (the blocks the file
// system allocated to it, as du counts them; a sparse file counts only what
// is written, a folder its own blocks too) or its apparent size (a file's
// length; a folder's is the sum of its files). The window measures by one of
// them everywhere at once: the treemap's areas, shares, the default order,
// totals and the largest files all read the column measured() gives.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/file_tree.h"

enum class Measure : std::uint8_t { Disk, Apparent };

// The per-node column to measure by: FileTree::allocated or FileTree::size.
inline const PodArray<std::uint64_t>& measured(const FileTree& tree, Measure measure) {
    return measure == Measure::Disk ? tree.allocated : tree.size;
}

// The setting `measure`: "disk" or "apparent"; anything else is the default, disk.
inline std::string_view measure_setting_value(Measure measure) {
    return measure == Measure::Apparent ? "apparent" : "disk";
}
inline Measure measure_from_setting(const std::optional<std::string>& value) {
    return value == "apparent" ? Measure::Apparent : Measure::Disk;
}
