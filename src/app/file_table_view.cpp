#include "app/file_table_view.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/list_widgets.h"
#include "app/ui_probe.h"
#include "model/file_lists.h"
#include "model/name_search.h"
#include "text/display_name.h"
#include "text/format.h"

namespace {

// Name, Size, Allocated, Modified, a gap, Location, for a row [x0, x0 + w).
std::vector<HeaderColumn> table_columns(const UiContext& ui, float x0, float w) {
    std::vector<HeaderColumn> c;
    float x = x0 + std::max(pt(ui, 180), 0.3f * w);
    c.push_back({"名稱", x0, x, false, SortKey::Name});
    for (const auto& [key, width, sort] : {std::tuple{"大小", 84.0f, SortKey::Size},
                                           std::tuple{"佔用空間", 84.0f, SortKey::Allocated},
                                           std::tuple{"修改時間", 128.0f, SortKey::Modified}}) {
        c.push_back({key, x, x + pt(ui, width), true, sort});
        x += pt(ui, width);
    }
    x += pt(ui, 12);
    c.push_back({"位置", x, std::max(x, x0 + w), false, SortKey::Location});
    return c;
}

void draw_row(const UiContext& ui, ScanView& view, NodeId n, float width, const std::vector<HeaderColumn>& cols,
              ViewActions& out) {
    const FileTree& t = view.tree();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = ui.fonts.rows;
    const float h = pt(ui, ROW_HEIGHT);
    const ImVec2 p0 = list_row(ui, "item", n, width, view.selected == n).min;
    const float top = p0.y, cy = top + h * 0.5f;
    float name_x = p0.x + pt(ui, 4);
    if (t.is_dir(n)) {
        folder_icon(ui, draw, name_x, cy);
        name_x = p0.x + pt(ui, 22);
    }
    const ImU32 text_color = ImGui::GetColorU32(ImGuiCol_Text);
    const std::string name = (t.flags[n] & NODE_HARDLINK) ? "🔗 " + display_name(t.name(n)) : display_name(t.name(n));
    cell_text(draw, font, name, name_x, cols[0].x1, top, h, false, text_color);
    const float inset = pt(ui, 4);
    cell_text(draw, font, format_size(t.size[n]), cols[1].x0, cols[1].x1 - inset, top, h, true, text_color);
    cell_text(draw, font, format_size(t.allocated[n]), cols[2].x0, cols[2].x1 - inset, top, h, true, muted_text(ui));
    cell_text(draw, font, format_datetime(t.modified[n]), cols[3].x0, cols[3].x1 - inset, top, h, true, muted_text(ui));
    if (t.parent[n] != NO_NODE)
        cell_text(draw, font, display_name(t.path_of(t.parent[n])), cols[4].x0, cols[4].x1, top, h, false, muted_text(ui));

    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
        out.push(request::Reveal{n}, ViewSource::CentralPanel);
    else if (ImGui::IsItemClicked(ImGuiMouseButton_Left))
        out.push(request::Select{n}, ViewSource::CentralPanel);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
        view.lists.menu_node = n;
        ImGui::OpenPopup("item_menu");
    }
}

}  // namespace

void draw_file_table(const UiContext& ui, ViewMode mode, ScanView& view, ViewActions& out) {
    FileListState& lists = view.lists;
    const std::uint64_t generation = view.data->generation;
    const std::vector<NodeId>* nodes = nullptr;
    if (mode == ViewMode::Largest) {
        // Built the first time it is shown, again after the tree changed.
        static const std::vector<NodeId> none;
        if (!lists.largest || lists.largest_generation != generation) {
            if (counted_inline(view.tree(), 0)) {
                lists.largest = largest_files(view.tree(), lists.sort);
                lists.largest_generation = generation;
            } else {
                out.push(request::CollectLargest{});  // an empty list until it comes
            }
        }
        nodes = lists.largest && lists.largest_generation == generation ? &*lists.largest : &none;
    } else {
        if (lists.query.empty()) {
            ImGui::PushTextWrapPos(0);
            text(tr("在上方搜尋框輸入檔名的一部分後按 Enter。輸入 *.mp4 可找出所有該類型檔案。"));
            ImGui::PopTextWrapPos();
            probe_item("search_hint");
            return;
        }
        if (lists.too_many_results) {
            text(trf("結果太多，只顯示最大的 {} 個。", {std::to_string(SEARCH_LIMIT)}));
            probe_item("too_many");
        }
        nodes = &lists.search_results;
    }

    const float h = pt(ui, ROW_HEIGHT);
    ImGui::PushFont(ui.fonts.rows);
    if (auto sort = list_header(ui, "table_hdr", table_columns, lists.sort, nodes->size()))
        out.push(request::SortFileTable{*sort});

    const float pitch = h + ImGui::GetStyle().ItemSpacing.y;
    ImGui::BeginChild("table_rows", ImVec2(0, 0), false);
    const float row_width = ImGui::GetContentRegionAvail().x;
    const std::vector<HeaderColumn> columns = table_columns(ui, ImGui::GetCursorScreenPos().x, row_width);
    visible_rows(nodes->size(), pitch, [&](std::size_t i) { draw_row(ui, view, (*nodes)[i], row_width, columns, out); });
    if (lists.menu_node && ImGui::BeginPopup("item_menu")) {
        if (*lists.menu_node < view.tree().node_count())
            context_menu(view.tree(), *lists.menu_node, false, no_path_reason(*view.data), out, ViewSource::CentralPanel);
        ImGui::EndPopup();
    }
    ImGui::EndChild();
    ImGui::PopFont();
}
