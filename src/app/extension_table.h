#pragma once

// The side panel: the table of file types of the whole scan, whose rows
// toggle the type highlight shared with the treemap's legend.

#include "app/scan_view.h"
#include "app/ui.h"
#include "app/view_action.h"

// Fills the current window (the side panel).
void draw_extension_table(const UiContext& ui, ScanView& view, ViewActions& out);
