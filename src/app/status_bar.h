#pragma once

// The status bar: the transient message, the shown scan's progress or
// summary with the disk's use, the offer to read the volume's MFT with
// administrator rights, and how many scans run in the background.

#include "app/app_state.h"
#include "app/view_action.h"

void draw_status_bar(const AppState& app, ViewActions& out);
