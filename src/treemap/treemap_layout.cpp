/*
 * Builds a squarified treemap as flat lists of paint items, hit rectangles and labels, then gives
 * colours to file types and to changes. layout_treemap stores the settings and hands the root to
 * layout_node. layout_node recurses through the tree. A folder with room gets a frame, an optional
 * header and an inner rectangle, and squarify places its visible children there. Anything else
 * becomes a coloured fill. squarify cuts strips off the free space through place_strip.
 * change_color is an alternative leaf colouring.
 */
#include "treemap/treemap_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <unordered_map>

TreemapLayout layout_treemap(const FileTree& tree, const ChildIndex& index, NodeId root, Rect rect,
                             float header_height, float min_label_width, float min_label_height,
                             std::optional<std::string> highlight_ext, Measure measure) {
    TreemapLayout layout;
    layout.header_height = header_height;
    layout.min_label_width = min_label_width;
    layout.min_label_height = min_label_height;
    layout.highlight_ext = std::move(highlight_ext);
    layout.measure = measure;
    // A root of measured size zero would make area_of divide by zero, so the lists stay empty
    // instead.
    if (measured(tree, measure)[root] > 0) layout_node(layout, tree, index, root, rect, true);
    return layout;
}

void layout_node(TreemapLayout& layout, const FileTree& tree, const ChildIndex& index, NodeId node, Rect r,
                 bool is_root) {
    const auto children = index.children_of(node);
    // Folders that are empty or under 6 px either way fall through and are drawn as leaves in
    // FOLDER_LEAF.
    if (tree.is_dir(node) && !children.empty() && r.w >= 6 && r.h >= 6) {
        // The frame and its hit are appended before any child, and every path appends one paint
        // and one hit. That keeps the two lists index-aligned, which recolor_files relies on.
        layout.paint.push_back({PaintKind::Frame, {}, r});
        layout.hits.push_back({r, node});
        const float hh = layout.header_height;
        float top = 1;
        // The header needs three header heights of height and five of width. With hh = 18 that
        // means h ≥ 54 and w ≥ 90. Otherwise only a 1 px top border is left.
        if (!is_root && r.h >= 3 * hh && r.w >= 5 * hh) {
            layout.labels.push_back({{r.x, r.y, r.w, hh}, node, true});
            top = hh;
        }
        const Rect inner{r.x + 1, r.y + top, r.w - 2, r.h - top - 1};
        const float inner_area = inner.w * inner.h;
        const PodArray<std::uint64_t>& sizes = measured(tree, layout.measure);
        const double total = static_cast<double>(sizes[node]);
        std::vector<double> areas;
        std::vector<NodeId> ids;
        const auto area_of = [&](NodeId c) {
            // The child's share of the folder's size, scaled to the inner area. For example, 250
            // of 1000 in a 100 × 40 inner gives 1000 px².
            return static_cast<double>(sizes[c]) / total * static_cast<double>(inner_area);
        };
        // With the index sorted by this measure, children come largest first. The first one under
        // 1 px² ends the scan, while deleted and hard-linked children are skipped without stopping
        // it.
        if (total > 0 && index.order == layout.measure) {
            for (const NodeId c : children) {
                if (tree.flags[c] & (NODE_DELETED | NODE_HARDLINK)) continue;
                const double a = area_of(c);
                if (a < 1.0) break;
                areas.push_back(a);
                ids.push_back(c);
            }
        } else if (total > 0) {
            // The index is sorted by the other measure: every child is read,
            // and only those large enough to show are sorted, largest first
            // (equal ones by id, so a layout is the same every time).
            for (const NodeId c : children)
                if (!(tree.flags[c] & (NODE_DELETED | NODE_HARDLINK)) && area_of(c) >= 1.0) ids.push_back(c);
            std::sort(ids.begin(), ids.end(), [&](NodeId a, NodeId b) { return sizes[a] != sizes[b] ? sizes[a] > sizes[b] : a < b; });
            for (const NodeId c : ids) areas.push_back(area_of(c));
        }
        // squarify can stop when the space runs out, so placed may be shorter than ids. Only the
        // placed children recurse.
        const std::vector<Rect> placed = squarify(areas, inner);
        for (std::size_t k = 0; k < placed.size(); ++k) layout_node(layout, tree, index, ids[k], placed[k], false);
        return;
    }
    Rgb color;
    if (tree.is_dir(node)) {
        color = FOLDER_LEAF;
    } else {
        const std::string ext = extension_of(tree.name(node));
        // When highlighting, only files whose extension matches, including "" for no extension,
        // keep their normal colour.
        if (layout.highlight_ext && ext != *layout.highlight_ext) color = DIMMED;
        else if (ext.empty()) color = NO_EXT_COLOR;
        else color = type_color(ext);
    }
    layout.paint.push_back({PaintKind::Fill, color, r});
    layout.hits.push_back({r, node});
    // The label carries the fill colour because it is drawn on top of it.
    if (r.w >= layout.min_label_width && r.h >= layout.min_label_height) layout.labels.push_back({r, node, false, color});
}

namespace {

// Lays the areas out one after another as a strip at the near edge of the
// space left, across its whole `side`, and takes the strip off the space. A
// column when the space is wide (its left edge), else a row (its top edge):
// the orientation is a template parameter so the per-rectangle loop carries
// no choice.
template <bool Column>
void place_strip(std::span<const double> areas, double sum, Rect& left, std::vector<Rect>& out) {
    float& start = Column ? left.x : left.y;
    float& room = Column ? left.w : left.h;
    const float side = Column ? left.h : left.w;
    // The strip thickness makes its rectangles exactly fill `side`. For example, sum 600 on side
    // 30 gives across 20, and an area of 200 gets length 10.
    const auto across = static_cast<float>(sum / side);
    float along = Column ? left.y : left.x;
    for (const double area : areas) {
        const auto length = static_cast<float>(area / across);
        out.push_back(Column ? Rect{start, along, across, length} : Rect{along, start, length, across});
        along += length;
    }
    // The strip's thickness is taken off the near edge, so the next strip starts after it.
    start += across;
    room -= across;
}

}  // namespace

std::vector<Rect> squarify(const std::vector<double>& areas, Rect inner) {
    std::vector<Rect> out;
    Rect left = inner;
    const std::size_t n = areas.size();
    for (std::size_t i = 0; i < n;) {
        // Each strip runs along the shorter side. Once that side reaches zero, the remaining areas
        // are left unplaced.
        const float e = std::min(left.w, left.h);
        if (e <= 0) break;
        const double e2 = static_cast<double>(e) * static_cast<double>(e);
        double s = 0, previous = std::numeric_limits<double>::infinity();
        std::size_t k = i;
        for (; k < n; ++k) {
            const double s2 = s + areas[k];
            // Since the input is largest first, areas[i] is the largest in the strip and areas[k]
            // the smallest, and these two give its worst aspect ratio. With e = 10 and areas 50,
            // 50, the ratio is 2 for one area and still 2 for both, so the second joins.
            const double worst = std::max(areas[i] * e2 / (s2 * s2), s2 * s2 / (e2 * areas[k]));
            if (worst > previous) break;  // ties join; the first always joins
            s = s2;
            previous = worst;
        }
        const std::span<const double> strip(areas.data() + i, k - i);
        if (left.w >= left.h) place_strip<true>(strip, s, left, out);
        else place_strip<false>(strip, s, left, out);
        i = k;
    }
    return out;
}

Rgb type_color(std::string_view extension) {
    // This is a 32-bit FNV-1a hash of the extension's bytes, so the same extension always gets the
    // same hue.
    std::uint32_t h = 2166136261u;
    for (const char c : extension) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    const float hue = static_cast<float>(h % 360) / 60.0f;
    // Chroma is saturation 0.55 times value 0.85. m = 0.85 − c lifts every channel to that value.
    const float c = 0.55f * 0.85f;
    const float x = c * (1.0f - std::fabs(std::fmod(hue, 2.0f) - 1.0f));
    const float m = 0.3825f;
    float r = 0, g = 0, b = 0;
    // The hue's sextant picks the channel roles. For h % 360 = 90, hue is 1.5 and x = c/2, giving
    // RGB 157, 216, 97.
    switch (static_cast<int>(hue)) {
        case 0: r = c, g = x; break;
        case 1: r = x, g = c; break;
        case 2: g = c, b = x; break;
        case 3: g = x, b = c; break;
        case 4: r = x, b = c; break;
        default: r = c, b = x; break;
    }
    const auto channel = [m](float v) {
        return static_cast<std::uint8_t>(std::clamp((v + m) * 255.0f, 0.0f, 255.0f));
    };
    return {channel(r), channel(g), channel(b)};
}

Rgb change_color(bool added, std::int64_t delta, std::uint64_t size_now) {
    if (added) return CHANGE_NEW;
    if (delta == 0) return DIMMED;
    const double now = static_cast<double>(size_now);
    // The size before is floored at 1, so a file that grew from empty does not divide by zero.
    const double before = std::max(1.0, now - static_cast<double>(delta));
    // Growth as after / before, shrinking as before / after: ten times is full colour.
    const double ratio = delta > 0 ? std::max(1.0, now) / before : before / std::max(1.0, now);
    // t runs from 0.25 at no change to 1 at ten times. Growing from 100 to 400 gives ratio 4 and t
    // ≈ 0.70.
    const double t = 0.25 + 0.75 * std::clamp(std::log10(ratio), 0.0, 1.0);
    const Rgb to = delta > 0 ? CHANGE_GROWN : CHANGE_SHRUNK;
    const auto mix = [t](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
    };
    return {mix(CHANGE_NONE.r, to.r), mix(CHANGE_NONE.g, to.g), mix(CHANGE_NONE.b, to.b)};
}
