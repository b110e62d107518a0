#pragma once

// What every list shares: the sortable header, text clipped to its cell, the
// percentage bar, the right-click menu of an item, and the loop that draws
// only the rows on screen.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/scan_view.h"
#include "app/ui.h"
#include "app/view_action.h"

struct HeaderColumn {
    std::string_view label;  // a message-table key
    float x0, x1;            // pixels, within the header row
    bool right_aligned;
    SortKey key;
    bool shows_arrow = true;  // "% of parent" sorts by the measure's key but never shows the arrow
};

// Draws the header cells in a row at `top` of `height` pixels; returns the new
// state when a cell was clicked.
std::optional<SortState> sort_header(const UiContext& ui, const char* id, const std::vector<HeaderColumn>& columns,
                                     float top, float height, SortState current);

// A list's header row across the available width, then a separator: draws
// `columns(ui, x0, width)` and returns the new state when a cell was clicked.
// With `rows` rows below that will need a scroll bar, the header leaves its
// width out, so its columns stand over the rows' columns.
template <class Columns>
std::optional<SortState> list_header(const UiContext& ui, const char* id, Columns&& columns, SortState current,
                                     std::size_t rows) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float h = pt(ui, ROW_HEIGHT);
    const float below = ImGui::GetContentRegionAvail().y - h - pt(ui, 6) - style.ItemSpacing.y;
    const bool scrolls = static_cast<float>(rows) * (h + style.ItemSpacing.y) - style.ItemSpacing.y > below;
    const float width = ImGui::GetContentRegionAvail().x - (scrolls ? style.ScrollbarSize : 0.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    auto chosen = sort_header(ui, id, columns(ui, at.x, width), at.y, h, current);
    ImGui::Dummy(ImVec2(width, h));
    ImGui::Dummy(ImVec2(0, pt(ui, 3) - ImGui::GetStyle().ItemSpacing.y));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, pt(ui, 3) - ImGui::GetStyle().ItemSpacing.y));
    return chosen;
}

// One item row of a list at the cursor: the full width by ROW_HEIGHT, both
// buttons sensed, under the selection background or, hovered, the hover one.
// The row is recorded for the tests as `probe` followed by the node.
struct ListRow {
    ImVec2 min;  // top-left, in pixels
    bool hovered;
};
ListRow list_row(const UiContext& ui, std::string_view probe, NodeId node, float width, bool selected);

// A folder's glyph, its left edge at x, centred on cy.
void folder_icon(const UiContext& ui, ImDrawList* draw, float x, float cy);


// Text in one cell: clipped to it, left- or right-aligned, vertically centred.
// Returns whether the text was cut, by the cell or by the edge of the list.
bool cell_text(ImDrawList* draw, ImFont* font, std::string_view s, float x0, float x1, float top, float height,
               bool right, ImU32 color);

// A row's tooltip: the whole text of the cut cell under the pointer, then
// whatever else the row says on hover. Shown once the row is drawn.
struct RowTip {
    std::string text;
    // After cell_text: `cut` is what it returned.
    void cell(bool cut, std::string_view full, float x0, float x1, float top, float height);
    void add(std::string_view line);
    void show() const;
};

// `shown` (display text) cut in its middle with "…" to fit `max_width`
// pixels in the current font, so both ends stay: a path keeps its file name.
std::string elide_middle(const std::string& shown, float max_width);
// The same with the width of a text measured by `width`; whole characters
// only, the end (where a file's name is) keeping two thirds of them.
template <class Width>
std::string elide_middle(const std::string& shown, float max_width, Width&& width);

// The name of a file type in the legend and the type table: ".mp4", or
// "(none)" in the current language.
std::string type_label(std::string_view extension);

void percent_bar(const UiContext& ui, ImDrawList* draw, ImVec2 min, ImVec2 max, double fraction);

// Fills an open popup with the item's menu; what is chosen goes to `out`.
// The folder tree leaves out "Show in folder tree". With a `no_path` reason
// what needs the real file is shown disabled, with the reason as its tooltip;
// so is a folder's Refresh with the reason `refresh` gives, and with a `wait`
// reason (the scan still runs), the export and the trash.
void context_menu(const FileTree& tree, NodeId node, bool in_tree, std::string_view no_path,
                  const RefreshOffer& refresh, ViewActions& out, ViewSource source, std::string_view wait = {});

// The list key pressed this frame, if any (held down, it repeats).
std::optional<ListMove> pressed_list_move();
// The rows a list of row pitch `pitch` shows at once: what Page Up and Page
// Down move by. Inside the list's scrolling child.
std::size_t rows_per_page(float pitch);
// Before a list's scrolling child of `area_height` pixels, scrolled to
// `scroll_y` when last drawn: scrolls just far enough that row `row`
// (`height` pixels tall, one every `pitch`) is wholly in view.
void scroll_into_view(std::size_t row, float pitch, float height, float area_height, float scroll_y);

// Inside a scrolling child: calls `draw_row(i)` with the cursor at row i's top
// for every row on screen, then makes the content as tall as all `count` rows.
template <class DrawRow>
void visible_rows(std::size_t count, float pitch, DrawRow&& draw_row) {
    const float scroll = ImGui::GetScrollY();
    const float view_height = ImGui::GetWindowHeight();
    const std::size_t first = std::min(count, static_cast<std::size_t>(std::floor(scroll / pitch)));
    const std::size_t last = std::min(count, static_cast<std::size_t>(std::ceil((scroll + view_height) / pitch)) + 1);
    for (std::size_t i = first; i < last; ++i) {
        ImGui::SetCursorPosY(static_cast<float>(i) * pitch);
        draw_row(i);
    }
    // The content's full height, so the scroll bar covers every row.
    if (count > 0) {
        ImGui::SetCursorPosY(static_cast<float>(count) * pitch - ImGui::GetStyle().ItemSpacing.y);
        ImGui::Dummy(ImVec2(1, 0));
    }
}

template <class Width>
std::string elide_middle(const std::string& shown, float max_width, Width&& width) {
    if (width(shown) <= max_width) return shown;
    std::vector<std::size_t> starts;  // byte offset of every character
    for (std::size_t i = 0; i < shown.size(); ++i)
        if ((static_cast<unsigned char>(shown[i]) & 0xC0) != 0x80) starts.push_back(i);
    const std::size_t count = starts.size();
    if (count == 0) return shown;
    const auto cut = [&](std::size_t keep) {
        const std::size_t head = keep / 3, tail = keep - head;
        return shown.substr(0, head < count ? starts[head] : shown.size()) + "…" +
               shown.substr(tail == 0 ? shown.size() : starts[count - tail]);
    };
    // The most characters that fit.
    std::size_t lo = 0, hi = count - 1;
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (width(cut(mid)) <= max_width) lo = mid;
        else hi = mid - 1;
    }
    return cut(lo);
}
