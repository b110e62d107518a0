#pragma once

// The top bar: drives, the path box with Scan / Rescan / Stop, the search box
// with Exact, and the language, theme, About and Export CSV buttons; below
// them the scan options, Open, the measure (space on disk or apparent size)
// and the analysis tools' button; below those, while any scan is kept, a tab
// for each.

#include "app/app_state.h"
#include "app/view_action.h"

// Edits only the bar's own text fields; everything else is asked for in `out`.
void draw_top_bar(const AppState& app, TopBarState& bar, ViewActions& out);
// What the row of scan tabs adds to the bar's height: one row of buttons and
// the scroll bar it shows when they are more than fit.
float scan_tabs_height();
