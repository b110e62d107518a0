/*
 * Draws the central panel's file table for one of two lists: the largest files, cached against the
 * tree's generation, or the search results held in view.lists. Each visible row draws its cells
 * under a shared header. Clicks, double-clicks, keys and the right-click menu become requests in
 * `out`. The only view state written directly is the menu node, the scroll position and the
 * one-shot keep_in_view.
 */
#include "app/file_table_view.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/keys.h"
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
    // Name gets at least 180 points, or 30% of the row when that is wider.
    float x = x0 + std::max(pt(ui, 180), 0.3f * w);
    c.push_back({"名稱", x0, x, false, SortKey::Name});
    for (const auto& [key, width, sort] : {std::tuple{"大小", 84.0f, SortKey::Size},
                                           std::tuple{"佔用空間", 84.0f, SortKey::Allocated},
                                           std::tuple{"修改時間", 128.0f, SortKey::Modified}}) {
        // Size, Allocated and Modified have fixed widths. After a 12-point gap, Location takes the
        // rest. Example at a scale of 1 with w = 1000: Name ends at 300, the three fixed columns
        // end at 596, and Location runs from 608 to 1000. If x has already passed the right edge,
        // Location has zero width.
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
    // list_row submits the row's item, so every IsItemHovered and IsItemClicked below refers to
    // this row.
    const ImVec2 p0 = list_row(ui, "item", n, width, view.selected == n).min;
    const float top = p0.y, cy = top + h * 0.5f;
    float name_x = p0.x + pt(ui, 4);
    if (t.is_dir(n)) {
        folder_icon(ui, draw, name_x, cy);
        name_x = p0.x + pt(ui, 22);
    }
    const ImU32 text_color = ImGui::GetColorU32(ImGuiCol_Text);
    const std::string name = (t.flags[n] & NODE_HARDLINK) ? "🔗 " + display_name(t.name(n)) : display_name(t.name(n));
    const float inset = pt(ui, 4);
    // A cell cut by its column shows its whole text on hover.
    const bool hovered = ImGui::IsItemHovered();
    RowTip tip;
    const auto cell = [&](const std::string& s, const HeaderColumn& c, float x0, float x1, bool right, ImU32 color) {
        const bool cut = cell_text(draw, font, s, x0, x1, top, h, right, color);
        if (hovered) tip.cell(cut, s, c.x0, c.x1, top, h);
    };
    cell(name, cols[0], name_x, cols[0].x1, false, text_color);
    cell(format_size(t.size[n]), cols[1], cols[1].x0, cols[1].x1 - inset, true, text_color);
    cell(format_size(t.allocated[n]), cols[2], cols[2].x0, cols[2].x1 - inset, true, muted_text(ui));
    cell(format_datetime(t.modified[n]), cols[3], cols[3].x0, cols[3].x1 - inset, true, muted_text(ui));
    // Only a node with a parent gets a Location cell; the root's stays blank.
    if (t.parent[n] != NO_NODE)
        cell(display_name(t.path_of(t.parent[n])), cols[4], cols[4].x0, cols[4].x1, false, muted_text(ui));
    if (hovered) tip.show();

    // A double-click reveals the item; the first click of that pair has already selected it
    // through the else branch.
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
        out.push(request::Reveal{n}, ViewSource::CentralPanel);
    else if (ImGui::IsItemClicked(ImGuiMouseButton_Left))
        out.push(request::Select{n}, ViewSource::CentralPanel);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
        // The node is kept in lists.menu_node because the popup is drawn later, after all the
        // rows, by draw_file_table.
        view.lists.menu_node = n;
        ImGui::OpenPopup("item_menu");
    }
}

// The keys of a list of `nodes`, `page` rows of them on screen: Up, Down,
// Page Up, Page Down, Home and End move the selection; Enter shows a folder
// opened in the folder tree and opens a file.
void table_keys(const ScanView& view, const std::vector<NodeId>& nodes, std::size_t page, ViewActions& out) {
    // No keys act on an empty list, or while keys_free_for_current_window reports the keys taken.
    if (nodes.empty() || !keys_free_for_current_window()) return;
    const auto move = pressed_list_move();
    if (!move && !enter_pressed()) return;
    std::optional<std::size_t> current;
    // A selection that is not in this list leaves current empty, and moved_row chooses a row from
    // there.
    if (view.selected)
        if (const auto at = std::find(nodes.begin(), nodes.end(), *view.selected); at != nodes.end())
            current = static_cast<std::size_t>(at - nodes.begin());
    if (move) {
        const std::size_t row = moved_row(current, nodes.size(), *move, page);
        out.push(request::Select{nodes[row], row}, ViewSource::CentralPanel);
        return;
    }
    // Enter does nothing unless the selection is one of the listed rows.
    if (!current) return;
    const FileTree& t = view.tree();
    const NodeId n = nodes[*current];
    if (!t.is_dir(n)) {
        out.push(request::OpenItem{n});
        return;
    }
    out.push(request::Reveal{n}, ViewSource::CentralPanel);
    // Enter on a folder reveals it and also asks to open it when it is closed and has live
    // children.
    if (!view.folders.expanded[n] && has_live_children(t, n)) out.push(request::ToggleFolder{n});
}

}  // namespace

void draw_file_table(const UiContext& ui, ViewMode mode, ScanView& view, ViewActions& out) {
    FileListState& lists = view.lists;
    const std::uint64_t generation = view.data->generation;
    const std::vector<NodeId>* nodes = nullptr;
    if (mode == ViewMode::Largest) {
        // Built the first time it is shown, again after the tree changed.
        static const std::vector<NodeId> none;
        // Same caching rule as the type table: rebuild when no list exists or the generation
        // changed.
        if (!lists.largest || lists.largest_generation != generation) {
            if (counted_inline(view.tree(), 0)) {
                // When the root's counts are already in place, the list is built here, limited to
                // LARGEST_LIMIT in the current sort and measure.
                lists.largest = largest_files(view.tree(), lists.sort, LARGEST_LIMIT, view.measure);
                lists.largest_generation = generation;
            } else if (still_reading(view)) {
                // Collected again for every snapshot, it would take the scan's processors.
                text(tr("等掃描結束後才能使用"));
                probe_item("largest_waits");
                return;
            } else {
                out.push(request::CollectLargest{});  // an empty list until it comes
            }
        }
        // Until the collected list matches the current generation, the static empty list is shown.
        nodes = lists.largest && lists.largest_generation == generation ? &*lists.largest : &none;
    } else {
        if (lists.query.empty()) {
            ImGui::PushTextWrapPos(0);
            text(tr("在上方搜尋框輸入檔名的一部分後按 Enter。輸入 *.mp4 可找出所有該類型檔案。"));
            ImGui::PopTextWrapPos();
            probe_item("search_hint");
            return;
        }
        if (lists.search_results.empty()) {
            ImGui::PushTextWrapPos(0);
            text(trf("沒有名稱符合「{}」的項目。", {display_name(lists.query)}));
            ImGui::PopTextWrapPos();
            probe_item("no_match");
            return;
        }
        // The warning is shown above the list, and the capped results are still drawn below it.
        if (lists.too_many_results) {
            text(trf("結果太多，只顯示最大的 {} 個。", {format_count(SEARCH_LIMIT)}));
            probe_item("too_many");
        }
        nodes = &lists.search_results;
    }

    const float h = pt(ui, ROW_HEIGHT);
    ImGui::PushFont(ui.fonts.rows);
    if (auto sort = list_header(ui, "table_hdr", table_columns, lists.sort, nodes->size()))
        out.push(request::SortFileTable{*sort});

    const float pitch = h + ImGui::GetStyle().ItemSpacing.y;
    // keep_in_view is used before the child window begins and is then cleared, so it scrolls only
    // once.
    if (lists.keep_in_view) {
        scroll_into_view(*lists.keep_in_view, pitch, h, ImGui::GetContentRegionAvail().y, lists.scroll_y);
        lists.keep_in_view.reset();
    }
    ImGui::BeginChild("table_rows", ImVec2(0, 0), false);
    // The scroll offset is stored each frame, so a later keep_in_view starts from where the list
    // is now.
    lists.scroll_y = ImGui::GetScrollY();
    // Keys are handled before the rows are drawn, with a page of as many rows as fit at this
    // pitch.
    table_keys(view, *nodes, rows_per_page(pitch), out);
    const float row_width = ImGui::GetContentRegionAvail().x;
    const std::vector<HeaderColumn> columns = table_columns(ui, ImGui::GetCursorScreenPos().x, row_width);
    visible_rows(nodes->size(), pitch, [&](std::size_t i) { draw_row(ui, view, (*nodes)[i], row_width, columns, out); });
    if (lists.menu_node && ImGui::BeginPopup("item_menu")) {
        // A menu node that no longer fits the tree (for example, after a deletion shrank it) gets
        // an empty popup instead of a menu.
        if (*lists.menu_node < view.tree().node_count())
            context_menu(view.tree(), *lists.menu_node, false, no_path_reason(*view.data),
                         refresh_offer(view, *lists.menu_node), out, ViewSource::CentralPanel,
                         still_reading(view) ? tr("等掃描結束後才能使用") : std::string_view());
        ImGui::EndPopup();
    }
    ImGui::EndChild();
    ImGui::PopFont();
}
