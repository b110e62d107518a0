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
    bool shows_arrow = true;  // "% of parent" sorts by Size but never shows the arrow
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
// Returns whether the text was cut.
bool cell_text(ImDrawList* draw, ImFont* font, std::string_view s, float x0, float x1, float top, float height,
               bool right, ImU32 color);

// `shown` (display text) cut in its middle with "…" to fit `max_width`
// pixels in the current font, so both ends stay: a path keeps its file name.
std::string elide_middle(const std::string& shown, float max_width);

// The name of a file type in the legend and the type table: ".mp4", or
// "(none)" in the current language.
std::string type_label(std::string_view extension);

void percent_bar(const UiContext& ui, ImDrawList* draw, ImVec2 min, ImVec2 max, double fraction);

// Fills an open popup with the item's menu; what is chosen goes to `out`.
// The folder tree leaves out "Show in folder tree". With a `no_path` reason
// what needs the real file is shown disabled, with the reason as its tooltip.
void context_menu(const FileTree& tree, NodeId node, bool in_tree, std::string_view no_path, ViewActions& out,
                  ViewSource source);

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
