#pragma once

// The analysis tools' window: snapshots, their comparison, duplicates.

#include "app/app_state.h"
#include "app/view_action.h"

// Drawn while Dialogs::analysis is set.
void draw_analysis_window(const AppState& app, ViewActions& out);
