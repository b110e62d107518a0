#pragma once

// The jobs that act on an item the user picked: moving it to the trash and
// exporting a folder as CSV. Starting them, and what the window does once they
// end (the tree corrected after a move, the file shown after an export).

#include "app/app_state.h"

// The user confirmed the pending deletion: the move starts on its own job.
// Nothing happens while another move runs.
void start_trash(AppState& app);
// The CSV export of the current scan's `node`: the job copies the subtree
// from the tree it shares and writes the file. Nothing happens while another export runs.
void start_export(AppState& app, NodeId node, bool folders_only);
// Called by poll_jobs every frame: takes the outcome of a finished move or
// export, if any, and carries it out.
void poll_item_jobs(AppState& app);

// After a move: the node leaves the tree and every view of it catches up.
// `types` are the node's totals by type (extension_stats), counted here when
// not given. Returns the size the node had.
std::uint64_t remove_from_view(ScanView& view, NodeId node, std::optional<std::vector<ExtStat>> types = std::nullopt);
