#pragma once

// The top bar: drives, the path box with Scan / Rescan / Stop, the search box
// with Exact, and the language, theme, About and Export CSV buttons; below
// them the scan options, Open, the measure (space on disk or apparent size)
// and the analysis tools' button.

#include "app/app_state.h"
#include "app/view_action.h"

// Edits only the bar's own text fields; everything else is asked for in `out`.
void draw_top_bar(const AppState& app, TopBarState& bar, ViewActions& out);
