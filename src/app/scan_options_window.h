#pragma once

// The scan options window: the patterns a scan leaves out, one a line, and
// whether folders tagged as caches are left out too. Nothing is kept until
// Save, which the requests check first; Escape, Cancel or the close button
// leave the settings as they were.

#include "app/app_state.h"
#include "app/ui.h"
#include "app/view_action.h"

void draw_scan_options_window(const UiContext& ui, ScanOptionsDialog& dialog, ViewActions& out);
