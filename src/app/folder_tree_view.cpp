#include "app/folder_tree_view.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/fonts.h"
#include "app/ui.h"
#include "app/ui_probe.h"
#include "platform/shell.h"
#include "text/format.h"
#include "text/utf8.h"

namespace {

constexpr ImU32 FOLDER_ICON = IM_COL32(232, 190, 80, 255);
constexpr ImU32 BAR_FILL = IM_COL32(80, 140, 220, 255);

ImU32 style_color(ImGuiCol c) { return ImGui::GetColorU32(c); }

// Text in one cell: clipped to it, left- or right-aligned, vertically centred.
void cell_text(ImDrawList* draw, ImFont* font, std::string_view s, float x0, float x1, float top, float height,
               bool right, ImU32 color) {
    if (x1 <= x0 || s.empty()) return;
    const std::string shown = display_text(s);
    const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, shown.c_str());
    const float x = right ? x1 - size.x : x0;
    const float y = top + (height - size.y) * 0.5f;
    const ImVec4 clip(x0, top, x1, top + height);
    draw->AddText(font, font->FontSize, ImVec2(x, y), color, shown.c_str(), nullptr, 0, &clip);
}

}  // namespace

std::optional<SortState> sort_header(const AppState& app, const char* id, const std::vector<HeaderColumn>& columns,
                                     float top, float height, SortState current) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = app.fonts.fonts.rows;
    std::optional<SortState> chosen;
    bool active_seen = false;
    ImGui::PushID(id);
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const HeaderColumn& c = columns[i];
        if (c.x1 <= c.x0) continue;
        ImGui::SetCursorScreenPos(ImVec2(c.x0, top));
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = ImGui::InvisibleButton("cell", ImVec2(c.x1 - c.x0, height));
        ImGui::PopID();
        probe_item(id, i);
        const bool hovered = ImGui::IsItemHovered();
        if (hovered) {
            ImGui::SetTooltip("%s", display_text(tr("點一下排序，再點一次反向")).c_str());
            draw->AddRectFilled(ImVec2(c.x0, top), ImVec2(c.x1, top + height), style_color(ImGuiCol_HeaderHovered),
                                pt(app, 2));
        }
        const bool active = !active_seen && c.key == current.key;
        active_seen |= active;
        std::string caption(tr(c.label));
        if (active && c.shows_arrow) caption += current.descending ? " ⏷" : " ⏶";
        const ImU32 color = active || hovered ? strong_text(app) : muted_text(app);
        cell_text(draw, font, caption, c.x0 + pt(app, 4), c.x1 - pt(app, 4), top, height, c.right_aligned, color);
        if (clicked) {
            if (c.key == current.key) chosen = SortState{c.key, !current.descending};
            else chosen = SortState{c.key, !starts_ascending(c.key)};
        }
    }
    ImGui::PopID();
    ImGui::SetCursorScreenPos(saved);
    return chosen;
}

void percent_bar(const AppState& app, ImDrawList* draw, ImVec2 min, ImVec2 max, double fraction) {
    const float left = min.x + pt(app, 6), right = max.x - pt(app, 50);
    const float top = min.y + pt(app, 6), bottom = max.y - pt(app, 6);
    if (right > left) {
        draw->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), style_color(ImGuiCol_FrameBg), pt(app, 2));
        const float filled = static_cast<float>(std::clamp(fraction, 0.0, 1.0)) * (right - left);
        if (filled > 0)
            draw->AddRectFilled(ImVec2(left, top), ImVec2(left + filled, bottom), BAR_FILL, pt(app, 2));
    }
    cell_text(draw, app.fonts.fonts.rows, fixed(fraction * 100.0, 1) + "%", min.x, max.x - pt(app, 4), min.y,
              max.y - min.y, true, muted_text(app));
}

ViewAction context_menu(ScanView& view, NodeId node, bool in_tree) {
    ViewAction action;
    const FileTree& t = view.tree;
    const bool folder = t.is_dir(node);
    auto item = [](std::string_view key, const char* id) {
        const bool chosen = ImGui::MenuItem(label(tr(key), id).c_str());
        probe_item(id);
        return chosen;
    };
    if (!in_tree && item("在資料夾樹中顯示", "menu_reveal")) action = {ViewActionKind::Reveal, node};
    if (folder && item("在 treemap 中放大", "menu_zoom")) action = {ViewActionKind::ZoomTreemap, node};
    if (!in_tree || folder) ImGui::Separator();
    if (item("開啟", "menu_open")) open_item(t.path_of(node));
    if (item("在檔案總管中顯示", "menu_show")) show_in_file_manager(t.path_of(node));
    if (item("複製路徑", "menu_copy")) ImGui::SetClipboardText(repair_utf8(t.path_of(node)).c_str());
    if (folder && item("匯出此資料夾為 CSV", "menu_export")) action = {ViewActionKind::ExportFolder, node};
    if (node != 0) {
        ImGui::Separator();
        if (item("移到資源回收筒…", "menu_delete")) action = {ViewActionKind::Delete, node};
    }
    return action;
}

std::vector<HeaderColumn> tree_columns(const AppState& app, float x0, float width) {
    struct Fixed {
        std::string_view label;
        float width;
        bool right;
        SortKey key;
    };
    static constexpr Fixed FIXED[] = {
        {"大小", 84, true, SortKey::Size},        {"佔用空間", 90, true, SortKey::Allocated},
        {"佔上層", 150, false, SortKey::Size},    {"副檔名", 90, false, SortKey::Extension},
        {"檔案", 84, true, SortKey::Files},       {"資料夾", 84, true, SortKey::Folders},
        {"修改時間", 128, true, SortKey::Modified},
    };
    float fixed_total = 0;
    for (const Fixed& f : FIXED) fixed_total += pt(app, f.width);
    const float name_width = std::max(0.0f, width - fixed_total);
    std::vector<HeaderColumn> columns{{"名稱", x0, x0 + name_width, false, SortKey::Name}};
    float x = x0 + width - fixed_total;
    x = std::max(x, x0);
    for (const Fixed& f : FIXED) {
        columns.push_back({f.label, x, x + pt(app, f.width), f.right, f.key, f.label != std::string_view("佔上層")});
        x += pt(app, f.width);
    }
    return columns;
}

namespace {

struct RowResult {
    std::optional<ViewAction> action;
    std::optional<NodeId> toggle;
};

// `cols`: the column edges, the same for every row of the frame.
void draw_row(AppState& app, ScanView& view, const VisibleRow& row, float width, const std::vector<HeaderColumn>& cols,
              RowResult& result) {
    const FileTree& t = view.tree;
    const NodeId n = row.node;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = app.fonts.fonts.rows;
    const float h = pt(app, ROW_HEIGHT);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImGui::PushID(static_cast<int>(n));
    ImGui::InvisibleButton("row", ImVec2(std::max(1.0f, width), h),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    ImGui::PopID();
    probe_item("row", n);
    const bool hovered = ImGui::IsItemHovered();
    const float top = p0.y, cy = top + h * 0.5f;
    if (view.selected == n)
        draw->AddRectFilled(p0, ImVec2(p0.x + width, top + h), style_color(ImGuiCol_Header), pt(app, 2));
    else if (hovered)
        draw->AddRectFilled(p0, ImVec2(p0.x + width, top + h), style_color(ImGuiCol_HeaderHovered), pt(app, 2));

    const bool folder = t.is_dir(n);
    const float ix = p0.x + pt(app, 4) + row.depth * pt(app, 16);
    if (folder && !view.index.children_of(n).empty()) {
        const std::string arrow = display_text(view.expanded[n] ? "⏷" : "⏵");
        const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, arrow.c_str());
        draw->AddText(font, font->FontSize, ImVec2(ix + pt(app, 8) - size.x * 0.5f, top + pt(app, 11) - size.y * 0.5f),
                      muted_text(app), arrow.c_str());
    }
    const float gx = ix + pt(app, 16);
    float name_x = gx;
    if (folder) {
        draw->AddRectFilled(ImVec2(gx, cy - pt(app, 7)), ImVec2(gx + pt(app, 6), cy - pt(app, 4)), FOLDER_ICON, pt(app, 1));
        draw->AddRectFilled(ImVec2(gx, cy - pt(app, 5)), ImVec2(gx + pt(app, 14), cy + pt(app, 5)), FOLDER_ICON, pt(app, 2));
        name_x = gx + pt(app, 18);
    }
    const ImU32 text_color = style_color(ImGuiCol_Text);
    const std::string name = (t.flags[n] & NODE_HARDLINK) ? trf("🔗 {}（硬連結，空間已在別處計算）", {t.name(n)})
                                                            : std::string(t.name(n));
    cell_text(draw, font, name, name_x, cols[0].x1, top, h, false, folder ? text_color : muted_text(app));
    const float inset = pt(app, 4);
    cell_text(draw, font, format_size(t.size[n]), cols[1].x0, cols[1].x1 - inset, top, h, true, text_color);
    cell_text(draw, font, format_size(t.allocated[n]), cols[2].x0, cols[2].x1 - inset, top, h, true, muted_text(app));
    percent_bar(app, draw, ImVec2(cols[3].x0, top), ImVec2(cols[3].x1, top + h), fraction_of_parent(t, n));
    if (!folder) {
        const std::string ext = extension_of(t.name(n));
        if (!ext.empty()) {
            const Rgb c = type_color(ext);
            const float sx = cols[4].x0 + pt(app, 9);
            draw->AddRectFilled(ImVec2(sx - pt(app, 4.5f), cy - pt(app, 4.5f)), ImVec2(sx + pt(app, 4.5f), cy + pt(app, 4.5f)),
                                IM_COL32(c.r, c.g, c.b, 255), pt(app, 2));
            cell_text(draw, font, ext, cols[4].x0 + pt(app, 18), cols[4].x1, top, h, false, muted_text(app));
        }
    } else {
        cell_text(draw, font, format_count(t.files[n]), cols[5].x0, cols[5].x1 - inset, top, h, true, muted_text(app));
        cell_text(draw, font, format_count(t.folders[n]), cols[6].x0, cols[6].x1 - inset, top, h, true, muted_text(app));
    }
    cell_text(draw, font, format_datetime(t.modified[n]), cols[7].x0, cols[7].x1 - inset, top, h, true, muted_text(app));

    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
        result.action = ViewAction{ViewActionKind::Select, n};
        const ImVec2 m = ImGui::GetIO().MousePos;
        const bool in_arrow = m.x >= ix && m.x < ix + pt(app, 16) && m.y >= top && m.y < top + h;
        if (folder && (in_arrow || ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))) result.toggle = n;
    }
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
        app.context_node = n;
        ImGui::OpenPopup("row_menu");
    }
}

}  // namespace

ViewAction draw_central_panel(AppState& app, ScanView& view) {
    // The view-mode selector.
    const std::string search_label =
        view.query.empty() ? std::string(tr("🔍 搜尋"))
                           : trf("🔍 搜尋「{}」({})", {view.query, std::to_string(view.search_results.size())});
    const std::pair<ViewMode, std::string> modes[] = {
        {ViewMode::Folders, std::string(tr("資料夾樹"))},
        {ViewMode::Largest, trf("⬇ 最大檔案 Top {}", {"1000"})},
        {ViewMode::Search, search_label},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine();
        const std::string caption = label(modes[i].second, "mode" + std::to_string(i));
        if (ImGui::Selectable(caption.c_str(), app.view_mode == modes[i].first, 0,
                              ImGui::CalcTextSize(caption.c_str(), nullptr, true)))
            app.view_mode = modes[i].first;
        probe_item("mode", i);
    }
    ImGui::Dummy(ImVec2(0, pt(app, 3) - ImGui::GetStyle().ItemSpacing.y));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, pt(app, 3) - ImGui::GetStyle().ItemSpacing.y));
    if (app.view_mode != ViewMode::Folders) return {};

    const float width = ImGui::GetContentRegionAvail().x;
    const float h = pt(app, ROW_HEIGHT);
    const ImVec2 header_pos = ImGui::GetCursorScreenPos();
    ImGui::PushFont(app.fonts.fonts.rows);
    if (auto sort = sort_header(app, "tree_hdr", tree_columns(app, header_pos.x, width), header_pos.y, h, view.tree_sort)) {
        view.tree_sort = *sort;
        rebuild_rows(view);
    }
    ImGui::Dummy(ImVec2(width, h));
    ImGui::Dummy(ImVec2(0, pt(app, 3) - ImGui::GetStyle().ItemSpacing.y));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, pt(app, 3) - ImGui::GetStyle().ItemSpacing.y));

    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float pitch = h + spacing;
    const float area_height = ImGui::GetContentRegionAvail().y;
    if (app.scroll_request) {
        const float target = std::max(0.0f, static_cast<float>(*app.scroll_request) * pitch - area_height * 0.5f);
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, target));
        app.scroll_request.reset();
    }
    RowResult result;
    ImGui::BeginChild("tree_rows", ImVec2(0, 0), false);
    const float scroll = ImGui::GetScrollY();
    const float view_height = ImGui::GetWindowHeight();
    const std::size_t count = view.rows.size();
    const std::size_t first = std::min(count, static_cast<std::size_t>(std::floor(scroll / pitch)));
    const std::size_t last = std::min(count, static_cast<std::size_t>(std::ceil((scroll + view_height) / pitch)) + 1);
    const float row_width = ImGui::GetContentRegionAvail().x;
    const std::vector<HeaderColumn> columns = tree_columns(app, ImGui::GetCursorScreenPos().x, row_width);
    for (std::size_t i = first; i < last; ++i) {
        ImGui::SetCursorPosY(static_cast<float>(i) * pitch);
        draw_row(app, view, view.rows[i], row_width, columns, result);
    }
    // The content's full height, so the scroll bar covers every row.
    if (count > 0) {
        ImGui::SetCursorPosY(static_cast<float>(count) * pitch - spacing);
        ImGui::Dummy(ImVec2(1, 0));
    }
    if (app.context_node && ImGui::BeginPopup("row_menu")) {
        if (*app.context_node < view.tree.node_count()) {
            const ViewAction chosen = context_menu(view, *app.context_node, true);
            if (chosen.kind != ViewActionKind::None) result.action = chosen;
        }
        ImGui::EndPopup();
    }
    ImGui::EndChild();
    ImGui::PopFont();

    if (result.toggle) {
        view.expanded[*result.toggle] ^= 1;
        rebuild_rows(view);
    }
    return result.action.value_or(ViewAction{});
}
