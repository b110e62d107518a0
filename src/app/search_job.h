#pragma once

// The name search of the top bar, on its own job: ten million names take
// longer than a frame. A new search replaces the one under way.

#include "app/app_state.h"

// Searches the current scan for the top bar's text, with the Exact setting
// and the list's sort, from now on. Nothing happens without a scan shown.
void start_search(AppState& app);
// Called by poll_jobs every frame: a finished search's results go to the
// list of the scan it searched, and the window shows them.
void poll_search_job(AppState& app);
