#include "app/folder_tree_view.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "app/change_texts.h"
#include "app/display_text.h"
#include "app/keys.h"
#include "app/ui_probe.h"
#include "model/file_types.h"
#include "text/display_name.h"
#include "text/format.h"

std::vector<HeaderColumn> tree_columns(const UiContext& ui, float x0, float width, bool with_change, Measure measure) {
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
    // On a narrow window the columns give way, least needed first, before
    // the names become unreadable; Size goes last of all, never.
    static constexpr std::size_t GIVE_WAY[] = {6, 5, 4, 3, 1, 2};
    bool shown[std::size(FIXED)];
    std::fill(std::begin(shown), std::end(shown), true);
    const float change_width = with_change ? pt(ui, 100) : 0.0f;
    float fixed_total = change_width;
    for (const Fixed& f : FIXED) fixed_total += pt(ui, f.width);
    for (std::size_t i : GIVE_WAY) {
        if (width - fixed_total >= pt(ui, MIN_NAME_WIDTH)) break;
        shown[i] = false;
        fixed_total -= pt(ui, FIXED[i].width);
    }
    const float name_width = std::max(0.0f, width - fixed_total);
    std::vector<HeaderColumn> columns{{"名稱", x0, x0 + name_width, false, SortKey::Name}};
    float x = x0 + name_width;
    float change_x = x;
    for (std::size_t i = 0; i < std::size(FIXED); ++i) {
        const Fixed& f = FIXED[i];
        const float w = shown[i] ? pt(ui, f.width) : 0.0f;  // a column given way keeps its place, empty
        const bool share = f.label == std::string_view("佔上層");
        columns.push_back({f.label, x, x + w, f.right, share ? size_key(measure) : f.key, !share});
        x += w;
        if (i == 0) {
            change_x = x;  // beside Size
            x += change_width;
        }
    }
    // Last in the list, so the other columns keep their places in it.
    if (with_change) columns.push_back({"變更", change_x, change_x + change_width, true, SortKey::Change});
    return columns;
}

namespace {

// `cols`: the column edges, the same for every row of the frame.
void draw_row(const UiContext& ui, ScanView& view, const VisibleRow& row, float width,
              const std::vector<HeaderColumn>& cols, ViewActions& out) {
    const FileTree& t = view.tree();
    const NodeId n = row.node;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = ui.fonts.rows;
    const float h = pt(ui, ROW_HEIGHT);
    const ListRow drawn = list_row(ui, "row", n, width, view.selected == n);
    const ImVec2 p0 = drawn.min;
    const bool hovered = drawn.hovered;
    const float top = p0.y, cy = top + h * 0.5f;

    const bool folder = t.is_dir(n);
    // The indent stops where the name would get less than a readable width;
    // deeper rows then show their depth as a number in it.
    const float lead = pt(ui, 4), step = pt(ui, 16);
    const float name_room = cols[0].x1 - cols[0].x0;
    const float max_indent = std::max(0.0f, name_room - lead - step - pt(ui, 18) - pt(ui, MIN_NAME_TEXT));
    float indent = static_cast<float>(row.depth) * step;
    const bool capped = indent > max_indent;
    if (capped) indent = std::floor(max_indent / step) * step;
    const float ix = p0.x + lead + indent;
    // Arrow and icon stay inside the Name column, whatever its width.
    draw->PushClipRect(ImVec2(cols[0].x0, top), ImVec2(cols[0].x1, top + h), true);
    if (capped && indent >= step)
        cell_text(draw, font, std::to_string(row.depth), p0.x, ix - pt(ui, 2), top, h, true, muted_text(ui));
    if (folder && has_live_children(view.tree(), n)) {
        const std::string arrow = display_text(view.folders.expanded[n] ? "⏷" : "⏵");
        const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, arrow.c_str());
        draw->AddText(font, font->FontSize, ImVec2(ix + pt(ui, 8) - size.x * 0.5f, top + pt(ui, 11) - size.y * 0.5f),
                      muted_text(ui), arrow.c_str());
    }
    const float gx = ix + step;
    float name_x = gx;
    if (folder) {
        folder_icon(ui, draw, gx, cy);
        name_x = gx + pt(ui, 18);
    }
    // A folder whose contents could not be listed, or were not yet, says so,
    // instead of passing for a small one; so does the root of a tree a scan
    // is still reading or was stopped in.
    const TreeState state = view.data->state;
    const bool partial_root = n == 0 && state != TreeState::Finished;
    const bool not_read = (t.flags[n] & NODE_NOT_READ) != 0;
    const bool unreadable = (t.flags[n] & NODE_UNREADABLE) != 0 || not_read || partial_root;
    const bool waiting = state == TreeState::Reading && (partial_root || not_read);
    if (unreadable) {
        cell_text(draw, font, waiting ? "⏳" : "⚠", name_x, cols[0].x1, top, h, false,
                  waiting ? muted_text(ui) : IM_COL32(235, 160, 40, 255));
        name_x += pt(ui, 16);
    }
    draw->PopClipRect();
    const ImU32 text_color = ImGui::GetColorU32(ImGuiCol_Text);
    const std::string name = (t.flags[n] & NODE_HARDLINK) ? trf("🔗 {}（硬連結，空間已在別處計算）", {display_name(t.name(n))})
                                                            : display_name(t.name(n));
    RowTip tip;
    const bool cut = cell_text(draw, font, name, name_x, cols[0].x1, top, h, false, folder ? text_color : muted_text(ui));
    const float mx = ImGui::GetIO().MousePos.x;
    if (hovered) {
        tip.cell(cut, name, cols[0].x0, cols[0].x1, top, h);
        if (unreadable && mx < cols[0].x1)
            tip.add(partial_root ? tr(waiting ? "⏳ 部分結果：仍在掃描" : "不完整：掃描已停止，按「重新掃描」完成")
                    : not_read   ? tr(waiting ? "還沒讀到這個資料夾" : "沒有讀取：掃描已停止")
                                 : tr("無法讀取這個資料夾的內容（沒有權限，或在掃描時變更了），大小可能不完整"));
    }
    // Every other cell cut by a narrow column shows its whole text on hover too.
    const auto cell = [&](const std::string& s, const HeaderColumn& c, float x0, float x1, bool right, ImU32 color) {
        const bool cut_cell = cell_text(draw, font, s, x0, x1, top, h, right, color);
        if (hovered) tip.cell(cut_cell, s, c.x0, c.x1, top, h);
    };
    const float inset = pt(ui, 4);
    // Never read: a size of 0 would pass for an empty item.
    const bool excluded = (t.flags[n] & NODE_EXCLUDED) != 0;
    if (excluded) {
        cell(std::string(tr("已排除")), cols[1], cols[1].x0, cols[1].x1 - inset, true, muted_text(ui));
    } else {
        cell(format_size(t.size[n]), cols[1], cols[1].x0, cols[1].x1 - inset, true, text_color);
        cell(format_size(t.allocated[n]), cols[2], cols[2].x0, cols[2].x1 - inset, true, muted_text(ui));
    }
    percent_bar(ui, draw, ImVec2(cols[3].x0, top), ImVec2(cols[3].x1, top + h), fraction_of_parent(t, n, view.measure));
    if (!folder) {
        const std::string ext = extension_of(t.name(n));
        if (!ext.empty() && cols[4].x1 > cols[4].x0) {
            const Rgb c = type_color(ext);
            const float sx = cols[4].x0 + pt(ui, 9);
            draw->AddRectFilled(ImVec2(sx - pt(ui, 4.5f), cy - pt(ui, 4.5f)), ImVec2(sx + pt(ui, 4.5f), cy + pt(ui, 4.5f)),
                                IM_COL32(c.r, c.g, c.b, 255), pt(ui, 2));
            cell(display_name(ext), cols[4], cols[4].x0 + pt(ui, 18), cols[4].x1, false, muted_text(ui));
        }
    } else if (!excluded) {
        cell(format_count(t.files[n]), cols[5], cols[5].x0, cols[5].x1 - inset, true, muted_text(ui));
        cell(format_count(t.folders[n]), cols[6], cols[6].x0, cols[6].x1 - inset, true, muted_text(ui));
    }
    cell(format_datetime(t.modified[n]), cols[7], cols[7].x0, cols[7].x1 - inset, true, muted_text(ui));
    if (view.changes && cols.size() > 8) {
        const ChangeOverlay& changes = *view.changes->overlay;
        const std::int64_t delta = changes.delta[n];
        // Red and green that read on the background: deep on a light one,
        // bright on a dark one and paler still on a highlighted row's blue.
        const bool lit = hovered || view.selected == n;
        const ImU32 grown = !ui.dark ? IM_COL32(185, 45, 30, 255)
                            : lit    ? IM_COL32(255, 205, 195, 255)
                                     : IM_COL32(235, 110, 90, 255);
        const ImU32 shrunk = !ui.dark ? IM_COL32(25, 130, 50, 255)
                             : lit    ? IM_COL32(200, 255, 205, 255)
                                      : IM_COL32(110, 200, 120, 255);
        const ImU32 color = delta > 0 ? grown : delta < 0 ? shrunk : muted_text(ui);
        const HeaderColumn& c = cols[8];
        const bool changed = delta != 0 || (!folder && changes.change[n] != NodeChange::None) || changes.folder(n);
        if (changed) cell(format_signed_size(delta), c, c.x0, c.x1 - inset, true, color);
        if (hovered && changed && mx >= c.x0 && mx < c.x1) {
            const std::string detail = change_detail_text(changes, t, n);
            if (!detail.empty()) tip.add(detail);
        }
    }
    if (hovered) tip.show();

    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
        out.push(request::Select{n}, ViewSource::CentralPanel);
        const ImVec2 m = ImGui::GetIO().MousePos;
        const bool in_arrow = m.x >= ix && m.x < ix + pt(ui, 16) && m.y >= top && m.y < top + h;
        if (folder && (in_arrow || ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))) out.push(request::ToggleFolder{n});
    }
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
        view.folders.menu_node = n;
        ImGui::OpenPopup("row_menu");
    }
}

// The keys of the tree, once its rows are laid out with `page` of them on
// screen: Up, Down, Page Up, Page Down, Home and End move the selection;
// Right opens a folder, or steps into an open one; Left closes an open folder,
// or steps out to the parent; Enter opens or closes a folder as a double-click
// does, and opens a file.
void tree_keys(const ScanView& view, std::size_t page, ViewActions& out) {
    const FolderTreeState& state = view.folders;
    const auto& rows = state.rows;
    if (rows.empty() || !keys_free_for_current_window()) return;
    const auto move = pressed_list_move();
    const bool right = ImGui::IsKeyPressed(KEY_RIGHT), left = ImGui::IsKeyPressed(KEY_LEFT), enter = enter_pressed();
    if (!move && !right && !left && !enter) return;
    // Looked for only once a key asks: a tree may show millions of rows.
    std::optional<std::size_t> current;
    if (view.selected)
        for (std::size_t i = 0; i < rows.size() && !current; ++i)
            if (rows[i].node == *view.selected) current = i;
    const auto select = [&](std::size_t row) {
        out.push(request::Select{rows[row].node, row}, ViewSource::CentralPanel);
    };
    if (move) {
        select(moved_row(current, rows.size(), *move, page));
        return;
    }
    if (!current) return;
    const FileTree& t = view.tree();
    const std::size_t at = *current;
    const NodeId n = rows[at].node;
    const bool opens = t.is_dir(n) && has_live_children(t, n);
    const bool open = opens && state.expanded[n];
    if (right) {
        if (opens && !open) out.push(request::ToggleFolder{n});
        else if (open && at + 1 < rows.size() && rows[at + 1].depth > rows[at].depth) select(at + 1);
    } else if (left) {
        if (open) {
            out.push(request::ToggleFolder{n});
        } else {
            // The parent is the nearest row above that is less deep.
            for (std::size_t i = at; i-- > 0;)
                if (rows[i].depth < rows[at].depth) {
                    select(i);
                    break;
                }
        }
    } else if (enter) {
        if (!t.is_dir(n)) out.push(request::OpenItem{n});
        else if (opens) out.push(request::ToggleFolder{n});
    }
}

}  // namespace

void draw_folder_tree(const UiContext& ui, ScanView& view, ViewActions& out) {
    FolderTreeState& state = view.folders;
    // The tree changed (a deletion) since the rows were built.
    if (state.rows_generation != view.data->generation) rebuild_rows(view);

    const float h = pt(ui, ROW_HEIGHT);
    ImGui::PushFont(ui.fonts.rows);
    const bool with_change = view.changes.has_value();
    const auto columns_of = [with_change, measure = view.measure](const UiContext& u, float x0, float w) {
        return tree_columns(u, x0, w, with_change, measure);
    };
    if (auto sort = list_header(ui, "tree_hdr", columns_of, state.sort, state.rows.size()))
        out.push(request::SortFolderTree{*sort});

    const float pitch = h + ImGui::GetStyle().ItemSpacing.y;
    const float area_height = ImGui::GetContentRegionAvail().y;
    if (state.scroll_to_row) {
        const float target = std::max(0.0f, static_cast<float>(*state.scroll_to_row) * pitch - area_height * 0.5f);
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, target));
        state.scroll_to_row.reset();
        state.keep_in_view.reset();
    } else if (state.keep_in_view) {
        scroll_into_view(*state.keep_in_view, pitch, h, area_height, state.scroll_y);
        state.keep_in_view.reset();
    }
    // The rows' height as they are now: ImGui would otherwise clamp a scroll
    // to the height of the rows of the last frame, before a reveal opened
    // the folders above the item.
    const float content_height = static_cast<float>(state.rows.size()) * pitch - ImGui::GetStyle().ItemSpacing.y;
    ImGui::SetNextWindowContentSize(ImVec2(0.0f, std::max(0.0f, content_height)));
    ImGui::BeginChild("tree_rows", ImVec2(0, 0), false);
    probe_window("tree_area");
    state.scroll_y = ImGui::GetScrollY();
    tree_keys(view, rows_per_page(pitch), out);
    const float row_width = ImGui::GetContentRegionAvail().x;
    const std::vector<HeaderColumn> columns = columns_of(ui, ImGui::GetCursorScreenPos().x, row_width);
    visible_rows(state.rows.size(), pitch,
                 [&](std::size_t i) { draw_row(ui, view, state.rows[i], row_width, columns, out); });
    if (state.menu_node && ImGui::BeginPopup("row_menu")) {
        if (*state.menu_node < view.tree().node_count())
            context_menu(view.tree(), *state.menu_node, true, no_path_reason(*view.data),
                         refresh_offer(view, *state.menu_node), out, ViewSource::CentralPanel,
                         still_reading(view) ? tr("等掃描結束後才能使用") : std::string_view());
        // The treemap's header has this too, but the treemap may be hidden.
        if (view.changes) {
            ImGui::Separator();
            if (ImGui::MenuItem(label(tr("✖ 關閉變更"), "menu_hide_changes").c_str())) out.push(request::HideChanges{});
            probe_item("menu_hide_changes");
        }
        ImGui::EndPopup();
    }
    ImGui::EndChild();
    ImGui::PopFont();
}
