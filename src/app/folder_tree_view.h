#pragma once

// The central panel: the view-mode selector and the folder tree, with what
// every list view shares (sortable header, percentage cell, right-click menu).

#include <imgui.h>

#include <optional>
#include <string_view>
#include <vector>

#include "app/app_state.h"

struct HeaderColumn {
    std::string_view label;  // a message-table key
    float x0, x1;            // pixels, within the header row
    bool right_aligned;
    SortKey key;
    bool shows_arrow = true;  // "% of parent" sorts by Size but never shows the arrow
};

// Draws the header cells in a row at `top` of `height` pixels; returns the new
// state when a cell was clicked.
std::optional<SortState> sort_header(const AppState& app, const char* id, const std::vector<HeaderColumn>& columns,
                                     float top, float height, SortState current);

void percent_bar(const AppState& app, ImDrawList* draw, ImVec2 min, ImVec2 max, double fraction);

// Fills an open popup with the item's menu.
ViewAction context_menu(ScanView& view, NodeId node, bool in_tree);

// The folder tree's columns for a row spanning [x0, x0 + width).
std::vector<HeaderColumn> tree_columns(const AppState& app, float x0, float width);

ViewAction draw_central_panel(AppState& app, ScanView& view);
