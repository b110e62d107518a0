/*
 * Draws the treemap panel: a header row and the map area. The header has the toggle, Up and a
 * breadcrumb, then either a note that the scan still reads, the change-overlay controls, the
 * highlight button, or a type legend cached per root and tree generation. The area keeps a
 * TreemapCache (raster, hit rects, labels, texture) and rebuilds it only when an input to the
 * layout changes, reusing the GPU texture. Labels and outlines are drawn over the texture each
 * frame. The hit rects drive the hover tooltip, the selection outline and the clicks. Actions are
 * pushed as requests tagged with the part they came from.
 */
#include "app/treemap_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/change_texts.h"
#include "app/display_text.h"
#include "app/list_widgets.h"
#include "app/ui.h"
#include "app/ui_probe.h"
#include "text/display_name.h"
#include "text/format.h"
#include "treemap/treemap_raster.h"

const HitRect* treemap_hit(const std::vector<HitRect>& hits, float x, float y) {
    // The list is searched from its end, so among overlapping rects the one listed last wins.
    // Bounds are half-open, so a point on a shared edge belongs to the right or lower rect.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        const Rect& r = it->rect;
        if (x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h) return &*it;
    }
    return nullptr;
}

std::optional<NodeId> zoom_target(const FileTree& tree, NodeId root, NodeId node) {
    NodeId item = node;
    while (item != NO_NODE && tree.parent[item] != root) item = tree.parent[item];
    // A file directly under the root also gives nothing: only folders can be zoomed into.
    if (item == NO_NODE || !tree.is_dir(item)) return std::nullopt;
    return item;
}

namespace {

// One key of the change colours, whole or not at all: false when it does not fit.
bool colour_key(const UiContext& ui, float row_right, Rgb colour, std::string_view name) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float box = pt(ui, 12);
    // The box, a spacing on each side, and the name.
    const float needed = box + style.ItemSpacing.x * 2 + ImGui::CalcTextSize(name.data(), name.data() + name.size()).x;
    ImGui::SameLine();
    // Measured after SameLine, so this checks the very spot it would be drawn at; the caller stops
    // at the first false.
    if (ImGui::GetCursorScreenPos().x + needed > row_right) return false;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float y = p.y + (ImGui::GetFrameHeight() - box) * 0.5f;
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(p.x, y), ImVec2(p.x + box, y + box),
                                              IM_COL32(colour.r, colour.g, colour.b, 255), pt(ui, 2));
    // The draw list bypasses layout, so the dummy reserves the box's place.
    ImGui::Dummy(ImVec2(box, ImGui::GetFrameHeight()));
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    text(name);
    return true;
}

// The strength of the change colours between their names: a strip from a
// file shrunk to a tenth (full green) through a size barely changed
// (palest) to one grown tenfold (full red), as change_color draws them, on a
// log scale. Whole or not at all.
bool change_scale(const UiContext& ui, float row_right) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string_view shrunk = tr("變小"), grown = tr("變大");
    const float strip = pt(ui, 64), strip_height = pt(ui, 10);
    // Both captions, the strip and the three spacings between the four parts.
    const float needed = ImGui::CalcTextSize(shrunk.data(), shrunk.data() + shrunk.size()).x +
                         ImGui::CalcTextSize(grown.data(), grown.data() + grown.size()).x + strip +
                         style.ItemSpacing.x * 3;
    ImGui::SameLine();
    if (ImGui::GetCursorScreenPos().x + needed > row_right) return false;
    ImGui::AlignTextToFramePadding();
    text(shrunk);
    ImGui::SameLine();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float y = p.y + (ImGui::GetFrameHeight() - strip_height) * 0.5f;
    // x is the log of how many times larger (> 0) or smaller (< 0) a file became.
    const auto colour_at = [](double x) {
        constexpr double BEFORE = 1000;
        const double factor = std::pow(10.0, std::abs(x));
        const double now = x >= 0 ? BEFORE * factor : BEFORE;
        const double before = x >= 0 ? BEFORE : BEFORE * factor;
        const auto delta = static_cast<std::int64_t>(std::llround(now - before));
        // At x = 0 the delta is zero and is passed as 1, so the middle of the strip gets the
        // palest non-zero change colour.
        const Rgb c = change_color(false, delta == 0 ? 1 : delta, static_cast<std::uint64_t>(std::llround(now)));
        return IM_COL32(c.r, c.g, c.b, 255);
    };
    // Each of the 24 segments is a linear gradient between its end colours, which follows
    // change_color's curve piece by piece.
    constexpr int STEPS = 24;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (int i = 0; i < STEPS; ++i) {
        const float x0 = p.x + strip * static_cast<float>(i) / STEPS, x1 = p.x + strip * static_cast<float>(i + 1) / STEPS;
        // Segment i spans x from −1 + 2i/24 to −1 + 2(i+1)/24, so the strip runs from −1 to +1.
        const ImU32 left = colour_at(-1.0 + 2.0 * i / STEPS), right = colour_at(-1.0 + 2.0 * (i + 1) / STEPS);
        draw->AddRectFilledMultiColor(ImVec2(x0, y), ImVec2(x1, y + strip_height), left, right, right, left);
    }
    ImGui::Dummy(ImVec2(strip, ImGui::GetFrameHeight()));
    probe_item("change_scale");
    tooltip(tr("顏色深淺表示檔案變成幾倍大或幾分之一（對數刻度），十倍或十分之一時最深"));
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    text(grown);
    return true;
}

}  // namespace

void draw_treemap_header(const UiContext& ui, bool shown, ScanView& view, ViewActions& out) {
    const FileTree& t = view.tree();
    TreemapState& state = view.treemap;
    const auto zoom = [&](NodeId node) { out.push(request::Zoom{node}, ViewSource::TreemapHeader); };
    ImGui::AlignTextToFramePadding();
    if (ImGui::Button(label(shown ? tr("▼ 矩形樹狀圖") : tr("▶ 矩形樹狀圖"), "treemap_toggle").c_str()))
        out.push(request::ShowTreemap{!shown});
    probe_item("treemap_toggle");
    tooltip(tr("顯示 / 收起 treemap"));
    // When collapsed, only the toggle is drawn.
    if (!shown) return;

    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    const NodeId root = state.root;
    const NodeId up = t.parent[root];
    // Up is disabled at the tree's top, whose parent is NO_NODE.
    ImGui::BeginDisabled(up == NO_NODE);
    if (ImGui::Button(label(tr("⬆ 上一層"), "up").c_str())) zoom(up);
    ImGui::EndDisabled();
    probe_item("up");

    std::vector<NodeId> chain;
    // After the reverse, the chain runs from the tree's top down to the current root.
    for (NodeId n = root; n != NO_NODE; n = t.parent[n]) chain.push_back(n);
    std::reverse(chain.begin(), chain.end());
    // The breadcrumb takes at most about half the row, leading folders
    // giving way to "…", so the current folder and the legend stay in sight.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row_right = ImGui::GetWindowContentRegionMax().x + ImGui::GetWindowPos().x;
    // The budget is half the row right of the Up button, and never less than 120 points.
    const float budget = std::max(pt(ui, 120), (row_right - ImGui::GetItemRectMax().x) * 0.5f);
    // The width of the "›" separator with a spacing on each side.
    const float separator = ImGui::CalcTextSize("›").x + style.ItemSpacing.x * 2;
    std::vector<std::string> captions;
    std::vector<float> widths;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        captions.push_back(label(display_name(t.name(chain[i])), "crumb" + std::to_string(i)));
        widths.push_back(ImGui::CalcTextSize(captions.back().c_str(), nullptr, true).x + style.ItemSpacing.x);
    }
    // The cost of "…" with its spacing and the separator after it.
    const float ellipsis = ImGui::CalcTextSize("…").x + style.ItemSpacing.x + separator;
    std::size_t first = chain.size() - 1;
    float used = widths[first];
    // The current folder is always kept; nearer ancestors are added while they fit, keeping room
    // for "…" while more would stay hidden. With widths 100, separator 20, ellipsis 40 and budget
    // 300, one ancestor fits (260) and a second does not (380).
    while (first > 0 && used + separator + widths[first - 1] + (first > 1 ? ellipsis : 0) <= budget) {
        --first;
        used += separator + widths[first];
    }
    if (first > 0) {
        ImGui::SameLine();
        // "…" zooms to the nearest hidden ancestor, and its tooltip shows that folder's path.
        if (ImGui::Selectable(label("…", "crumb_more").c_str(), false, 0, ImGui::CalcTextSize("…")))
            zoom(chain[first - 1]);
        probe_item("crumb_more");
        tooltip(display_name(t.path_of(chain[first - 1])));
    }
    for (std::size_t i = first; i < chain.size(); ++i) {
        ImGui::SameLine();
        if (i > 0) {
            text("›");
            ImGui::SameLine();
        }
        // The current folder alone may be too long: it is cut to the budget.
        const float w = std::min(ImGui::CalcTextSize(captions[i].c_str(), nullptr, true).x, budget);
        // The current root shows as selected, and clicking it still pushes a Zoom.
        if (ImGui::Selectable(captions[i].c_str(), chain[i] == root, 0, ImVec2(w, 0))) zoom(chain[i]);
        probe_item("crumb", i);
    }
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);

    // Drawn from what the scan has read so far; the legend waits for the end.
    if (still_reading(view)) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        text(tr("⏳ 部分結果：仍在掃描"));
        probe_item("treemap_partial");
        return;
    }

    if (view.changes) {
        ImGui::SameLine();
        if (ImGui::Button(label(tr("✖ 關閉變更"), "hide_changes").c_str())) out.push(request::HideChanges{});
        probe_item("hide_changes");
        if (view.changes->treemap_colours) {
            const ChangeOverlay& changes = *view.changes->overlay;
            // The totals before the colour keys, whole or not at all: on a
            // narrow window the keys give way, then the totals shrink to the
            // net change with the rest in their tooltip.
            const std::string totals = change_totals_text(changes);
            const std::string net = trf("淨變化 {}", {format_signed_size(changes.net)});
            ImGui::SameLine();
            // The full totals are shown if they fit, else the net change; if even that does not
            // fit, nothing more is drawn on the row.
            const float room = row_right - ImGui::GetCursorScreenPos().x;
            const std::string& shown_totals = ImGui::CalcTextSize(totals.c_str()).x <= room ? totals : net;
            if (ImGui::CalcTextSize(shown_totals.c_str()).x > room) return;
            ImGui::AlignTextToFramePadding();
            text(shown_totals);
            probe_item("change_totals");
            // The address comparison tells which text was chosen, so the full totals become the
            // tooltip only when the net change is shown.
            if (&shown_totals == &net) tooltip(totals);
            // Keys are drawn left to right, and the short-circuit stops the rest at the first that
            // does not fit.
            if (colour_key(ui, row_right, CHANGE_NEW, tr("新檔案")) && change_scale(ui, row_right))
                colour_key(ui, row_right, DIMMED, tr("未變更"));
            return;
        }
        // With change colours off, this offers to turn them on, and the header goes on to the
        // highlight or the legend.
        ImGui::SameLine();
        if (ImGui::Button(label(tr("以變更著色"), "change_colours").c_str())) out.push(request::ChangeColours{true});
        probe_item("change_colours");
    }
    if (view.highlight_ext) {
        ImGui::SameLine();
        if (ImGui::Button(label(trf("✖ 只標示 {}", {type_label(*view.highlight_ext)}), "unhighlight").c_str()))
            out.push(request::Highlight{std::nullopt});
        probe_item("unhighlight");
        tooltip(tr("取消標示"));
        // While a type is highlighted, its clear button replaces the legend.
        return;
    }
    // The legend is rebuilt only when the root or the tree's generation changed since it was
    // counted.
    if (state.legend_root != root || state.legend_generation != view.data->generation) {
        // The whole scan's totals are kept with the type table: zooming back
        // out to the root counts nothing again.
        const TypeTableState& table = view.types;
        // At the scan's top, type totals already counted for the type table, if current, are
        // copied and sorted.
        if (root == 0 && table.rows && table.generation == view.data->generation) {
            state.legend = *table.rows;
            largest_first(state.legend, view.measure);
        } else if (counted_inline(t, root)) {
            state.legend = extension_stats(t, view.index(), root);
            largest_first(state.legend, view.measure);
        } else {
            // Counted on a task; until then the legend shows nothing rather
            // than another folder's types.
            out.push(request::CountTypes{root});
            // legend_root stays unchanged, so each frame tries again until the counted legend is
            // in place.
            return;
        }
        state.legend_root = root;
        state.legend_generation = view.data->generation;
    }
    const std::uint64_t root_size = measured(t, view.measure)[root];
    // A zero root size is replaced by 1 to avoid dividing by zero; every percentage is then 0.
    const double total = root_size == 0 ? 1.0 : static_cast<double>(root_size);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // At most six entries, in largest-first order.
    for (std::size_t i = 0; i < state.legend.size() && i < 6; ++i) {
        const ExtStat& s = state.legend[i];
        const std::uint64_t bytes = measured(s, view.measure);
        const std::string caption =
            label(type_label(s.extension) + " " + format_size(bytes) + " (" +
                      format_decimal(std::round(static_cast<double>(bytes) * 100.0 / total), 0) + "%)",
                  "legend" + std::to_string(i));
        const float box = pt(ui, 12);
        // Whole entries only: one that does not fit is left out, not cut.
        const float needed = box + style.ItemSpacing.x * 2 + ImGui::CalcTextSize(caption.c_str(), nullptr, true).x;
        ImGui::SameLine();
        // An entry that does not fit ends the legend, so the row keeps the largest types only.
        if (ImGui::GetCursorScreenPos().x + needed > row_right) break;
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float y = p.y + (ImGui::GetFrameHeight() - box) * 0.5f;
        // Files without an extension get NO_EXT_COLOR.
        const Rgb c = s.extension.empty() ? NO_EXT_COLOR : type_color(s.extension);
        draw->AddRectFilled(ImVec2(p.x, y), ImVec2(p.x + box, y + box), IM_COL32(c.r, c.g, c.b, 255), pt(ui, 2));
        ImGui::Dummy(ImVec2(box, ImGui::GetFrameHeight()));
        ImGui::SameLine();
        if (ImGui::Selectable(caption.c_str(), false, 0, ImGui::CalcTextSize(caption.c_str(), nullptr, true)))
            out.push(request::Highlight{s.extension});
        probe_item("legend", i);
        tooltip(tr("點一下只標示這種檔案"));
    }
}

void draw_treemap_area(const UiContext& ui, ScanView& view, ViewActions& out) {
    const FileTree& t = view.tree();
    TreemapState& state = view.treemap;
    const float p = ui.pixels_per_point;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::GetContentRegionAvail();
    // The invisible button takes hover and both mouse buttons over the whole area, and is at least
    // 1 pixel each way.
    ImGui::InvisibleButton("treemap_area", ImVec2(std::max(1.0f, size.x), std::max(1.0f, size.y)),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    probe_item("treemap_area");
    const bool hovered = ImGui::IsItemHovered();
    // ImGui's units here are pixels (sizes in points are scaled by p when laid
    // out), so the raster, one texel per pixel, is the area's size truncated.
    const int W = std::max(1, static_cast<int>(size.x));
    // Truncation drops the fraction: an area 800.7 wide gives a raster of 800.
    const int H = std::max(1, static_cast<int>(size.y));

    const std::uint64_t generation = view.data->generation;
    TreemapCache* cache = state.cache ? &*state.cache : nullptr;
    const std::shared_ptr<const ChangeOverlay> changes =
        view.changes && view.changes->treemap_colours ? view.changes->overlay : nullptr;
    const PodArray<std::uint64_t>& sizes = measured(t, view.measure);
    // The cache is reused only if every input matches; the overlay is compared by pointer, so a
    // new overlay object forces a rebuild.
    if (!cache || cache->width != W || cache->height != H || cache->root != state.root ||
        cache->highlight_ext != view.highlight_ext || cache->generation != generation || cache->changes != changes ||
        cache->measure != view.measure) {
        TreemapLayout layout;
        // A root of size zero gets an empty layout, so the raster stays blank and has no hit rects
        // or labels.
        if (sizes[state.root] > 0)
            layout = layout_treemap(t, view.index(), state.root, Rect{0, 0, static_cast<float>(W), static_cast<float>(H)},
                                    16 * p, 70 * p, 30 * p, view.highlight_ext, view.measure);
        // With change colours on, files are recoloured by their change before rasterizing.
        if (changes)
            recolor_files(layout, t, [&](NodeId n) {
                return change_color(changes->change[n] == NodeChange::Added, changes->delta[n], t.size[n]);
            });
        // The texture is moved out before state.cache is reassigned. The old cache's destructor
        // then sees id 0 and deletes nothing, and the GL name is reused.
        Texture texture = cache ? std::move(cache->texture) : Texture{};
        state.cache = TreemapCache{changes, W, H, state.root, view.highlight_ext, generation, view.measure,
                                   rasterize_treemap(layout, W, H), std::move(layout.hits),
                                   std::move(layout.labels), std::move(texture)};
        cache = &*state.cache;
        // This replaces the image in the reused texture, or creates the texture on first build.
        upload_texture(cache->texture, cache->pixels.data(), W, H);
    }

    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 end(origin.x + size.x, origin.y + size.y);
    draw->PushClipRect(origin, end, true);
    // Nothing is drawn while no texture exists.
    if (cache->texture.id) draw->AddImage(texture_handle(cache->texture), origin, end);

    ImFont* font = ui.fonts.labels;
    for (const LabelItem& l : cache->labels) {
        // Text is inset 3 points left and right and 1 point top and bottom; a tile too small for
        // that gets no label.
        const float x0 = origin.x + l.rect.x + pt(ui, 3), x1 = origin.x + l.rect.x + l.rect.w - pt(ui, 3);
        const float y0 = origin.y + l.rect.y + pt(ui, 1), y1 = origin.y + l.rect.y + l.rect.h - pt(ui, 1);
        if (x1 <= x0 || y1 <= y0) continue;
        const ImVec4 clip(x0, y0, x1, y1);
        const std::string name = display_text(display_name(t.name(l.node)));
        const std::string bytes = format_size(sizes[l.node]);
        if (l.is_header) {
            const std::string line = name + "  " + bytes;
            // A header line is centred vertically in its strip.
            const float y = y0 + (y1 - y0 - font->FontSize) * 0.5f;
            draw->AddText(font, font->FontSize, ImVec2(x0, y), IM_COL32(220, 220, 220, 255), line.c_str(), nullptr, 0, &clip);
        } else {
            // Dark ink on light tiles, light on dark ones (the dimmed grey, a deep red).
            const double luma = 0.299 * l.fill.r + 0.587 * l.fill.g + 0.114 * l.fill.b;
            const ImU32 ink = luma < 118 ? IM_COL32(235, 235, 235, 230) : IM_COL32(0, 0, 0, 220);
            draw->AddText(font, font->FontSize, ImVec2(x0, y0 + pt(ui, 2)), ink, name.c_str(), nullptr, 0, &clip);
            draw->AddText(font, font->FontSize, ImVec2(x0, y0 + pt(ui, 15)), ink, bytes.c_str(), nullptr, 0, &clip);
        }
    }
    auto outline = [&](const Rect& r, ImU32 color, float thickness) {
        // The rect is inset by half the stroke width, so the line stays inside the tile.
        const ImVec2 a(origin.x + r.x + thickness * 0.5f, origin.y + r.y + thickness * 0.5f);
        const ImVec2 b(origin.x + r.x + r.w - thickness * 0.5f, origin.y + r.y + r.h - thickness * 0.5f);
        draw->AddRect(a, b, color, 0, 0, thickness);
    };
    if (view.selected) {
        // The selection gets a white 2-point outline on the first hit rect of the selected node.
        for (const HitRect& h : cache->hits)
            if (h.node == *view.selected) {
                outline(h.rect, IM_COL32(255, 255, 255, 255), pt(ui, 2));
                break;
            }
    }
    if (hovered) {
        const auto zoom = [&](NodeId node) { out.push(request::Zoom{node}, ViewSource::TreemapArea); };
        const ImVec2 m = ImGui::GetIO().MousePos;
        // The mouse position is made area-relative to match the layout's rects.
        if (const HitRect* hit = treemap_hit(cache->hits, m.x - origin.x, m.y - origin.y)) {
            const NodeId node = hit->node;
            outline(hit->rect, IM_COL32(255, 255, 0, 255), pt(ui, 1));
            // Padded, and never wider than the window: a long path loses its
            // middle, so the name at its end stays in sight.
            const float widest = std::max(pt(ui, 120), ImGui::GetMainViewport()->WorkSize.x - pt(ui, 48));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pt(ui, 8), pt(ui, 6)));
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(widest);
            const std::string path = elide_middle(display_text(display_name(t.path_of(node))), widest);
            ImGui::TextUnformatted(path.c_str());
            text(format_size(sizes[node]));
            if (view.changes) {
                const std::string change = change_detail_text(*view.changes->overlay, t, node);
                if (!change.empty()) {
                    ImGui::Spacing();
                    text(change);
                }
            }
            ImGui::Spacing();
            // The message's first two lines are the path and the size, drawn above.
            std::string help = trf("{}\n{}\n\n點一下：在清單中定位\n點兩下：放大這個資料夾\n右鍵：回上一層", {"", ""});
            help.erase(0, help.find_first_not_of('\n'));
            ImGui::TextWrapped("%s", display_text(help).c_str());
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
            ImGui::PopStyleVar();
            // A double click is tested first. It zooms into the child of the root that holds the
            // tile; its first click has already pushed a Reveal in an earlier frame.
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                if (auto target = zoom_target(t, state.root, node)) zoom(*target);
            } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
                out.push(request::Reveal{node}, ViewSource::TreemapArea);
            }
        }
        // A right click anywhere in the area zooms out one level, even off a tile, except at the
        // tree's top.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && t.parent[state.root] != NO_NODE) zoom(t.parent[state.root]);
    }
    draw->PopClipRect();
}
