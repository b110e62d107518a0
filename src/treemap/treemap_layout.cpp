#include "treemap/treemap_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

TreemapLayout layout_treemap(const FileTree& tree, const ChildIndex& index, NodeId root, Rect rect,
                             float header_height, float min_label_width, float min_label_height,
                             std::optional<std::string> highlight_ext) {
    TreemapLayout layout;
    layout.header_height = header_height;
    layout.min_label_width = min_label_width;
    layout.min_label_height = min_label_height;
    layout.highlight_ext = std::move(highlight_ext);
    if (tree.size[root] > 0) layout_node(layout, tree, index, root, rect, true);
    return layout;
}

void layout_node(TreemapLayout& layout, const FileTree& tree, const ChildIndex& index, NodeId node, Rect r,
                 bool is_root) {
    const auto children = index.children_of(node);
    if (tree.is_dir(node) && !children.empty() && r.w >= 6 && r.h >= 6) {
        layout.paint.push_back({PaintKind::Frame, {}, r});
        layout.hits.push_back({r, node});
        const float hh = layout.header_height;
        float top = 1;
        if (!is_root && r.h >= 3 * hh && r.w >= 5 * hh) {
            layout.labels.push_back({{r.x, r.y, r.w, hh}, node, true});
            top = hh;
        }
        const Rect inner{r.x + 1, r.y + top, r.w - 2, r.h - top - 1};
        const float inner_area = inner.w * inner.h;
        const double total = static_cast<double>(tree.size[node]);
        std::vector<double> areas;
        std::vector<NodeId> ids;
        if (total > 0) {
            for (const NodeId c : children) {
                if (tree.flags[c] & (NODE_DELETED | NODE_HARDLINK)) continue;
                const double a = static_cast<double>(tree.size[c]) / total * static_cast<double>(inner_area);
                if (a < 1.0) break;
                areas.push_back(a);
                ids.push_back(c);
            }
        }
        const std::vector<Rect> placed = squarify(areas, inner);
        for (std::size_t k = 0; k < placed.size(); ++k) layout_node(layout, tree, index, ids[k], placed[k], false);
        return;
    }
    Rgb color;
    if (tree.is_dir(node)) {
        color = FOLDER_LEAF;
    } else {
        const std::string ext = extension_of(tree.name(node));
        if (layout.highlight_ext && ext != *layout.highlight_ext) color = DIMMED;
        else if (ext.empty()) color = NO_EXT_COLOR;
        else color = type_color(ext);
    }
    layout.paint.push_back({PaintKind::Fill, color, r});
    layout.hits.push_back({r, node});
    if (r.w >= layout.min_label_width && r.h >= layout.min_label_height) layout.labels.push_back({r, node, false});
}

std::vector<Rect> squarify(const std::vector<double>& areas, Rect inner) {
    std::vector<Rect> out;
    float x = inner.x, y = inner.y, rw = inner.w, rh = inner.h;
    const std::size_t n = areas.size();
    for (std::size_t i = 0; i < n;) {
        const float e = std::min(rw, rh);
        if (e <= 0) break;
        const double e2 = static_cast<double>(e) * static_cast<double>(e);
        double s = 0, previous = std::numeric_limits<double>::infinity();
        std::size_t k = i;
        for (; k < n; ++k) {
            const double s2 = s + areas[k];
            const double worst = std::max(areas[i] * e2 / (s2 * s2), s2 * s2 / (e2 * areas[k]));
            if (worst > previous) break;  // ties join; the first always joins
            s = s2;
            previous = worst;
        }
        if (rw >= rh) {
            const auto t = static_cast<float>(s / rh);
            float yj = y;
            for (std::size_t j = i; j < k; ++j) {
                const auto hj = static_cast<float>(areas[j] / t);
                out.push_back({x, yj, t, hj});
                yj += hj;
            }
            x += t;
            rw -= t;
        } else {
            const auto t = static_cast<float>(s / rw);
            float xj = x;
            for (std::size_t j = i; j < k; ++j) {
                const auto wj = static_cast<float>(areas[j] / t);
                out.push_back({xj, y, wj, t});
                xj += wj;
            }
            y += t;
            rh -= t;
        }
        i = k;
    }
    return out;
}

std::string extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string_view ext = name.substr(dot + 1);
    if (std::all_of(ext.begin(), ext.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};  // also ""
    std::string out(ext);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

Rgb type_color(std::string_view extension) {
    std::uint32_t h = 2166136261u;
    for (const char c : extension) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    const float hue = static_cast<float>(h % 360) / 60.0f;
    const float c = 0.55f * 0.85f;
    const float x = c * (1.0f - std::fabs(std::fmod(hue, 2.0f) - 1.0f));
    const float m = 0.3825f;
    float r = 0, g = 0, b = 0;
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

namespace {

// The extension of a name written lower-case into `buf`, as extension_of,
// without allocating; longer than the buffer falls back to extension_of.
std::string_view extension_into(std::string_view name, char (&buf)[32], std::string& spill) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string_view ext = name.substr(dot + 1);
    bool digits = true;
    for (const char c : ext) digits &= c >= '0' && c <= '9';
    if (digits) return {};
    if (ext.size() > sizeof buf) {
        spill = extension_of(name);
        return spill;
    }
    for (std::size_t i = 0; i < ext.size(); ++i) {
        const char c = ext[i];
        buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return {buf, ext.size()};
}

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct ExtTotals {
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> slot;
    std::vector<ExtStat> stats;
    std::string last;  // names of one folder mostly share their type
    std::size_t last_slot = 0;
    bool has_last = false;

    void add(std::string_view ext, std::uint64_t bytes) {
        if (!has_last || ext != last) {
            auto it = slot.find(ext);
            if (it == slot.end()) {
                it = slot.emplace(std::string(ext), stats.size()).first;
                stats.push_back({std::string(ext), 0, 0});
            }
            last.assign(ext);
            last_slot = it->second;
            has_last = true;
        }
        stats[last_slot].bytes += bytes;
        ++stats[last_slot].files;
    }
};

}  // namespace

std::vector<ExtStat> extension_stats(const FileTree& tree, const ChildIndex& index, NodeId node) {
    ExtTotals totals;
    char buf[32];
    std::string spill;
    auto count_file = [&](NodeId n) { totals.add(extension_into(tree.name(n), buf, spill), tree.size[n]); };
    const std::size_t count = tree.node_count();
    const std::uint64_t below = tree.is_dir(node) ? std::uint64_t{tree.files[node]} + tree.folders[node] : 0;
    if (below * 8 >= count - node) {
        // A large part of the tree: one pass in id order reads the arrays
        // front to back (a parent's id is below its children's), instead of
        // hopping through the size-sorted index.
        std::vector<std::uint8_t> inside(count - node, 0);
        for (std::size_t n = node; n < count; ++n) {
            const NodeId p = tree.parent[n];
            const bool in = n == node || (p != NO_NODE && p >= node && inside[p - node]);
            if (!in || (tree.flags[n] & (NODE_DELETED | NODE_HARDLINK))) continue;
            inside[n - node] = 1;
            if (!tree.is_dir(static_cast<NodeId>(n))) count_file(static_cast<NodeId>(n));
        }
    } else {
        std::vector<NodeId> stack{node};
        while (!stack.empty()) {
            const NodeId n = stack.back();
            stack.pop_back();
            if (tree.flags[n] & (NODE_DELETED | NODE_HARDLINK)) continue;
            if (tree.is_dir(n)) {
                for (const NodeId c : index.children_of(n)) stack.push_back(c);
                continue;
            }
            count_file(n);
        }
    }
    std::vector<ExtStat> out = std::move(totals.stats);
    std::stable_sort(out.begin(), out.end(), [](const ExtStat& a, const ExtStat& b) { return a.bytes > b.bytes; });
    return out;
}
