#pragma once

// The folder tree: a sortable header and the expanded part of the tree, one
// row per visible node, only the rows on screen drawn.

#include <vector>

#include "app/list_widgets.h"
#include "app/scan_view.h"
#include "app/ui.h"
#include "app/view_action.h"

// Points. Below MIN_NAME_WIDTH for the Name column, the other columns give
// way; a deep row's indent stops where its name would get less than
// MIN_NAME_TEXT.
inline constexpr float MIN_NAME_WIDTH = 200.0f;
inline constexpr float MIN_NAME_TEXT = 90.0f;

// The folder tree's columns for a row spanning [x0, x0 + width); with a
// change overlay on, its Change column beside Size comes last in the list.
// "% of parent" sorts by `measure`, the size its shares are of.
std::vector<HeaderColumn> tree_columns(const UiContext& ui, float x0, float width, bool with_change = false,
                                       Measure measure = Measure::Disk);

// Fills the current window's remaining space.
void draw_folder_tree(const UiContext& ui, ScanView& view, ViewActions& out);
