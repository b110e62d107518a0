#pragma once

// The lists a panel derives from a whole subtree (the legend's and the type
// table's totals by type, the largest files) take longer than a frame on a
// large tree. A panel works out a small subtree's list while it draws; for a
// large one it asks for a task and shows what it has until the list arrives.

#include "app/app_state.h"

// Counts the types below `root` of the current scan on a task; the legend
// (for that root) and, for the root of the scan, the type table take them if
// the tree is unchanged when it ends. One count per scan and root at a time.
void start_type_count(AppState& app, NodeId root);
// Collects the current scan's largest files on a task, for its Largest list.
void start_largest(AppState& app);
