#pragma once

// Every finished scan of a folder or drive on this machine is kept as a
// compressed scan file (on a task after the scan, never delaying it), so a
// later scan of the same path can be compared with it without a snapshot
// saved by hand. The `history_keep` setting says how many per path.

#include <cstddef>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "platform/history_files.h"

inline constexpr std::size_t DEFAULT_HISTORY_KEEP = 10;

// The `history_keep` setting: scans kept per path, 0 to keep none.
std::size_t history_keep_from_settings();

// Writes the view's tree to its path's history, drops the oldest beyond what
// the setting keeps, and gives the view the list of the scans kept before
// it, newest first (listed on the task: the window never reads the folder). Nothing for a tree read from a scan file or an
// image, or with the history turned off.
void keep_in_history(AppState& app, const ScanView& view);
