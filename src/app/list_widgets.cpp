/*
 * Draws the parts every list shares straight onto the window's draw list: header cells that turn a
 * click into a new sort state, text clipped to a cell, the percentage bar, the folder glyph and
 * the row button with its selection or hover background. Widgets are placed by moving the cursor
 * to explicit screen positions rather than by ImGui's flow layout. Each clickable header cell, row
 * and menu entry is recorded with probe_item under its own pushed ID, so tests can find it.
 * context_menu only reads the tree and pushes requests into ViewActions; carrying them out happens
 * elsewhere. The key helpers turn list keys into moves and scroll a row into view.
 */
#include "app/list_widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "app/keys.h"
#include "app/ui_probe.h"
#include "text/display_name.h"
#include "text/format.h"

namespace {

constexpr ImU32 BAR_FILL = IM_COL32(80, 140, 220, 255);
constexpr ImU32 FOLDER_ICON = IM_COL32(232, 190, 80, 255);

}  // namespace

bool cell_text(ImDrawList* draw, ImFont* font, std::string_view s, float x0, float x1, float top, float height,
               bool right, ImU32 color) {
    // Empty text draws nothing and counts as not cut, while a column of no width cuts any other
    // text without drawing it.
    if (s.empty()) return false;
    if (x1 <= x0) return true;
    const std::string shown = display_text(s);
    // Measured on the display form, since that is what gets drawn; the FLT_MAX wrap width keeps it
    // on one line.
    const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, shown.c_str());
    // Right-aligned text wider than its cell starts left of x0, so the clip removes its start and
    // its end stays readable.
    const float x = right ? x1 - size.x : x0;
    // Vertical centring: a 24-pixel row with 16-pixel text puts the text at top + 4.
    const float y = top + (height - size.y) * 0.5f;
    const ImVec4 clip(x0, top, x1, top + height);
    draw->AddText(font, font->FontSize, ImVec2(x, y), color, shown.c_str(), nullptr, 0, &clip);
    // Cut by its column, or by the edge of a list narrower than its columns.
    return size.x > x1 - x0 || x + size.x > draw->GetClipRectMax().x + 0.5f;
}

std::optional<SortState> sort_header(const UiContext& ui, const char* id, const std::vector<HeaderColumn>& columns,
                                     float top, float height, SortState current) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = ui.fonts.rows;
    std::optional<SortState> chosen;
    bool active_seen = false;
    ImGui::PushID(id);
    // The cells move the cursor, so it is put back afterwards and the caller's layout goes on as
    // if nothing was drawn; list_header then reserves the row with its own Dummy.
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const HeaderColumn& c = columns[i];
        // A column with no width gets no button, probe or text, but it keeps its index, so the
        // other columns' IDs stay the same.
        if (c.x1 <= c.x0) continue;
        ImGui::SetCursorScreenPos(ImVec2(c.x0, top));
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = ImGui::InvisibleButton("cell", ImVec2(c.x1 - c.x0, height));
        ImGui::PopID();
        probe_item(id, i);
        const bool hovered = ImGui::IsItemHovered();
        if (hovered)
            draw->AddRectFilled(ImVec2(c.x0, top), ImVec2(c.x1, top + height), ImGui::GetColorU32(ImGuiCol_HeaderHovered),
                                pt(ui, 2));
        // Only the first column with the current key is marked active, so columns sharing a key
        // never both show the arrow or the strong colour.
        const bool active = !active_seen && c.key == current.key;
        active_seen |= active;
        std::string caption(tr(c.label));
        if (active && c.shows_arrow) caption += current.descending ? " ⏷" : " ⏶";
        const ImU32 color = active || hovered ? strong_text(ui) : muted_text(ui);
        const bool cut =
            cell_text(draw, font, caption, c.x0 + pt(ui, 4), c.x1 - pt(ui, 4), top, height, c.right_aligned, color);
        if (hovered) {
            // A caption its column cuts is named in full above the hint.
            RowTip tip;
            if (cut) tip.add(tr(c.label));
            tip.add(tr("點一下排序，再點一次反向"));
            tip.show();
        }
        if (clicked) {
            // Clicking the active column reverses it; any other column starts in its own
            // direction, which is descending exactly when starts_ascending says false.
            if (c.key == current.key) chosen = SortState{c.key, !current.descending};
            else chosen = SortState{c.key, !starts_ascending(c.key)};
        }
    }
    ImGui::PopID();
    ImGui::SetCursorScreenPos(saved);
    return chosen;
}

std::string elide_middle(const std::string& shown, float max_width) {
    return elide_middle(shown, max_width, [](const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x; });
}

void RowTip::cell(bool cut, std::string_view full, float x0, float x1, float top, float height) {
    // A line is added only when the cell was cut and the pointer is over that cell in the hovered
    // window; std::max keeps the rectangle from turning inside out when x1 < x0.
    if (!cut || !ImGui::IsWindowHovered() ||
        !ImGui::IsMouseHoveringRect(ImVec2(x0, top), ImVec2(std::max(x0, x1), top + height), true))
        return;
    add(full);
}

void RowTip::add(std::string_view line) {
    if (!text.empty()) text += "\n";
    text += line;
}

void RowTip::show() const {
    // The text goes through "%s", so a percent sign in a name is not read as a format.
    if (!text.empty()) ImGui::SetTooltip("%s", display_text(text).c_str());
}

std::optional<ListMove> pressed_list_move() {
    static constexpr std::pair<int, ListMove> KEYS[] = {
        {KEY_UP, ListMove::Up},           {KEY_DOWN, ListMove::Down},          {KEY_PAGE_UP, ListMove::PageUp},
        {KEY_PAGE_DOWN, ListMove::PageDown}, {KEY_HOME, ListMove::Home}, {KEY_END, ListMove::End},
    };
    for (const auto& [key, move] : KEYS)
        if (ImGui::IsKeyPressed(key)) return move;
    return std::nullopt;
}

std::size_t rows_per_page(float pitch) {
    // At least one row, so Page Down still moves in a window shorter than a pitch; 250 pixels at a
    // 24-pixel pitch gives 10.
    return static_cast<std::size_t>(std::max(1.0f, std::floor(ImGui::GetWindowHeight() / pitch)));
}

void scroll_into_view(std::size_t row, float pitch, float height, float area_height, float scroll_y) {
    const float top = static_cast<float>(row) * pitch, bottom = top + height;
    float target = scroll_y;
    // Example: row 10 at pitch 24, height 22, spans 240 to 262; with a 200-pixel area at scroll 0
    // the target becomes 62, the least scroll that shows it whole.
    if (top < scroll_y) target = top;
    else if (bottom > scroll_y + area_height) target = bottom - area_height;
    // Acts on the next window begun, the list's child; -1 leaves the horizontal scroll as it is.
    if (target != scroll_y) ImGui::SetNextWindowScroll(ImVec2(-1.0f, std::max(0.0f, target)));
}

std::string type_label(std::string_view extension) {
    if (extension.empty()) return std::string(tr("(無副檔名)"));
    std::string out = ".";
    out += display_name(extension);
    return out;
}

ListRow list_row(const UiContext& ui, std::string_view probe, NodeId node, float width, bool selected) {
    const float h = pt(ui, ROW_HEIGHT);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    // The node makes each row's ID distinct however many rows share a label.
    ImGui::PushID(static_cast<int>(node));
    // Both mouse buttons are sensed so a right click can open the menu; the width is kept at least
    // 1 because ImGui rejects a zero-sized invisible button.
    ImGui::InvisibleButton("row", ImVec2(std::max(1.0f, width), h),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    ImGui::PopID();
    probe_item(probe, node);
    const bool hovered = ImGui::IsItemHovered();
    if (selected || hovered)
        ImGui::GetWindowDrawList()->AddRectFilled(
            p0, ImVec2(p0.x + width, p0.y + h), ImGui::GetColorU32(selected ? ImGuiCol_Header : ImGuiCol_HeaderHovered),
            pt(ui, 2));
    return {p0, hovered};
}

void folder_icon(const UiContext& ui, ImDrawList* draw, float x, float cy) {
    draw->AddRectFilled(ImVec2(x, cy - pt(ui, 7)), ImVec2(x + pt(ui, 6), cy - pt(ui, 4)), FOLDER_ICON, pt(ui, 1));
    draw->AddRectFilled(ImVec2(x, cy - pt(ui, 5)), ImVec2(x + pt(ui, 14), cy + pt(ui, 5)), FOLDER_ICON, pt(ui, 2));
}

void percent_bar(const UiContext& ui, ImDrawList* draw, ImVec2 min, ImVec2 max, double fraction) {
    // The bar ends a gap before the widest figure, "100.0%", so that none touches it.
    ImFont* font = ui.fonts.rows;
    const float widest = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, "100.0%").x;
    // The bar leaves 6 points before the widest figure, whose right edge sits 4 points inside the
    // cell.
    const float left = min.x + pt(ui, 6), right = max.x - pt(ui, 4) - widest - pt(ui, 6);
    const float top = min.y + pt(ui, 6), bottom = max.y - pt(ui, 6);
    // In a cell too narrow for the bar only the figure is drawn.
    if (right > left) {
        // The light theme's frames are as white as the rows: its track is a grey of its own.
        const ImU32 track = ui.dark ? ImGui::GetColorU32(ImGuiCol_FrameBg) : IM_COL32(0, 0, 0, 38);
        draw->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), track, pt(ui, 2));
        // Only the bar is clamped; the figure shows the value as given, so 1.2 reads "120.0%".
        const float filled = static_cast<float>(std::clamp(fraction, 0.0, 1.0)) * (right - left);
        if (filled > 0) draw->AddRectFilled(ImVec2(left, top), ImVec2(left + filled, bottom), BAR_FILL, pt(ui, 2));
    }
    cell_text(draw, ui.fonts.rows, format_decimal(fraction * 100.0, 1) + "%", min.x, max.x - pt(ui, 4), min.y, max.y - min.y,
              true, muted_text(ui));
}

void context_menu(const FileTree& t, NodeId node, bool in_tree, std::string_view no_path,
                  const RefreshOffer& refresh, ViewActions& out, ViewSource source, std::string_view wait) {
    const bool folder = t.is_dir(node);
    // `needs_path`: the item must exist on this system, which the items of a
    // disk image, an unmounted volume or a scan file do not; the reason says
    // which. `needs_whole`: the scan must have ended.
    auto item = [&](std::string_view key, const char* id, bool needs_path = false, bool needs_whole = false) {
        // The no_path reason comes first, so an entry that needs both the real file and a finished
        // scan shows why it has no path.
        const std::string_view why = needs_path && !no_path.empty() ? no_path : needs_whole ? wait : std::string_view();
        const bool enabled = why.empty();
        const bool chosen = ImGui::MenuItem(label(tr(key), id).c_str(), nullptr, false, enabled);
        if (!enabled) tooltip(why, ImGuiHoveredFlags_AllowWhenDisabled);
        probe_item(id);
        return chosen;
    };
    if (!in_tree && item("在資料夾樹中顯示", "menu_reveal")) out.push(request::Reveal{node}, source);
    if (folder && item("在 treemap 中放大", "menu_zoom")) out.push(request::Zoom{node}, source);
    // A separator only when an entry stands above it: Reveal outside the tree, or Zoom for a
    // folder.
    if (!in_tree || folder) ImGui::Separator();
    if (item("開啟", "menu_open", true)) out.push(request::OpenItem{node});
    if (item("在檔案總管中顯示", "menu_show", true)) out.push(request::ShowItem{node});
    // The path as text: what the item was called where it was scanned.
    if (item("複製路徑", "menu_copy")) out.push(request::CopyPath{node});
    if (folder && item("匯出此資料夾為 CSV", "menu_export", false, true)) out.push(request::ExportFolder{node, false}, source);
    // Refresh takes its label and its reason from the RefreshOffer rather than from item(), and
    // shows F5 as its shortcut.
    if (folder) {
        const bool enabled = refresh.why_not.empty();
        if (ImGui::MenuItem(label(tr(refresh.label), "menu_refresh").c_str(), "F5", false, enabled))
            out.push(request::Refresh{node}, source);
        if (!enabled) tooltip(refresh.why_not, ImGuiHoveredFlags_AllowWhenDisabled);
        probe_item("menu_refresh");
    }
    // Node 0 is never offered for the trash.
    if (node != 0) {
        ImGui::Separator();
        if (item("移到資源回收筒…", "menu_delete", true, true)) out.push(request::AskTrash{node}, source);
    }
}
