#pragma once

// The squarified treemap of one node's subtree, as flat lists in device pixels
// (what to paint, what can be pointed at, what to label), and the colour of
// each file type. Pure functions of the tree; no GUI.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/child_index.h"
#include "model/file_tree.h"
#include "model/file_types.h"

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb FOLDER_LEAF{96, 96, 104};
inline constexpr Rgb DIMMED{58, 58, 62};
inline constexpr Rgb NO_EXT_COLOR{150, 150, 150};

enum class PaintKind : std::uint8_t { Frame, Fill };

struct PaintItem {
    PaintKind kind;
    Rgb color;  // Fill only; frames take the view's folder background
    Rect rect;
};

struct HitRect {
    Rect rect;
    NodeId node;
};

struct LabelItem {
    Rect rect;
    NodeId node;
    bool is_header;
    Rgb fill{};  // a file's colour, which its label is drawn on
};

struct TreemapLayout {
    std::vector<PaintItem> paint;  // a folder's frame before everything inside it
    std::vector<HitRect> hits;     // same order: later entries lie inside or beside earlier ones
    std::vector<LabelItem> labels;
    float header_height = 0;
    float min_label_width = 0;
    float min_label_height = 0;
    std::optional<std::string> highlight_ext;  // lower case; "" selects files without extension
    Measure measure = Measure::Apparent;       // what the areas are in proportion to
};

// Lays out `root` in `rect`, areas in proportion to `measure`; a root of size
// 0 gives empty lists. Quickest with an index sorted by `measure`: each
// folder's children are then read only down to the first too small to show.
TreemapLayout layout_treemap(const FileTree& tree, const ChildIndex& index, NodeId root, Rect rect,
                             float header_height, float min_label_width, float min_label_height,
                             std::optional<std::string> highlight_ext, Measure measure = Measure::Apparent);
// The recursive step: appends the node (and what fits inside it) to `layout`.
void layout_node(TreemapLayout& layout, const FileTree& tree, const ChildIndex& index, NodeId node, Rect rect,
                 bool is_root);
// Rectangles for the first areas (largest first) that fit, squarified.
std::vector<Rect> squarify(const std::vector<double>& areas, Rect inner);

// A stable colour per type (hash to hue, fixed saturation and value).
Rgb type_color(std::string_view extension);

// The change mode's colours: new files blue; grown red and shrunk green,
// from grey at no change to full colour at ten times (or a tenth of) the size
// before, on a log scale; unchanged files dimmed.
inline constexpr Rgb CHANGE_NEW{70, 140, 235};
inline constexpr Rgb CHANGE_GROWN{225, 60, 50};
inline constexpr Rgb CHANGE_SHRUNK{60, 185, 85};
inline constexpr Rgb CHANGE_NONE{120, 120, 124};
Rgb change_color(bool added, std::int64_t delta, std::uint64_t size_now);
// The fills of files in `layout` recoloured by `color_of(node)`; folders keep theirs.
template <class ColorOf>
void recolor_files(TreemapLayout& layout, const FileTree& tree, ColorOf&& color_of) {
    // Every paint item has its hit rectangle at the same position.
    for (std::size_t i = 0; i < layout.paint.size() && i < layout.hits.size(); ++i)
        if (layout.paint[i].kind == PaintKind::Fill && !tree.is_dir(layout.hits[i].node))
            layout.paint[i].color = color_of(layout.hits[i].node);
    for (LabelItem& l : layout.labels)
        if (!l.is_header && !tree.is_dir(l.node)) l.fill = color_of(l.node);
}
