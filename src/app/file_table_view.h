#pragma once

// The central panel's file lists: the largest files and the name search's
// results, in one five-column table.

#include "app/scan_view.h"
#include "app/ui.h"
#include "app/view_action.h"

// Fills the current window's remaining space with the list of `mode`
// (Largest or Search).
void draw_file_table(const UiContext& ui, ViewMode mode, ScanView& view, ViewActions& out);
