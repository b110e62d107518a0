#pragma once

// Reading one folder of a scan again (Refresh): the folder is walked on a
// task with the options the scan had, while the rest of the tree stays
// browsable, and its end grafts the fresh subtree in place on the UI thread
// once no other task reads the tree (see poll_tasks). A scan read through the
// MFT can only be read whole, so there Refresh rescans it.

#include "app/app_state.h"

// Reads `node` of the current scan again: a folder of a walked scan on its
// own task (nothing happens while it is being read already), the root or
// anything of a volume read through its MFT by a rescan of the whole scan.
// What refresh_offer refuses is refused.
void start_refresh(AppState& app, NodeId node);
