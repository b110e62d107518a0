#pragma once

// The analysis tools' window: snapshots, their comparison, duplicates.

#include <string>

#include "app/app_state.h"
#include "app/view_action.h"

// Drawn while `open`; its close button clears it. The path field edits
// `snapshot_path` in place.
void draw_analysis_window(const AppState& app, bool& open, std::string& snapshot_path, std::string& compare_path,
                          ViewActions& out);
