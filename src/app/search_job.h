#pragma once

// The name search of the top bar, on its own task: ten million names take
// longer than a frame. A new search replaces the one under way.

#include "app/app_state.h"

// Searches the current scan for the top bar's text, with the Exact setting
// and the list's sort, from now on. Nothing happens without a scan shown. Its
// results go to the list of the scan it searched, and the window shows them.
void start_search(AppState& app);
// Searches the view's scan again for the query its results came from, with
// the Exact setting it had, without switching the central panel: a folder of
// it was read again. A search of another scan under way goes on.
void search_again(AppState& app, ScanView& view);
