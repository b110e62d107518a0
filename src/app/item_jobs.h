#pragma once

// The tasks that act on an item the user picked: moving it to the trash and
// exporting a folder as CSV. Starting them, and what the window does once they
// end (the tree corrected after a move, the file shown after an export).

#include "app/app_state.h"

// The item `node` of `tree` as it stands on disk now, with every folder from
// the scanned one down to it (see TrashItem): taken when the question is
// asked, so the move can tell whether what it would move is still what the
// user saw.
std::expected<TrashItem, TrashError> identify_for_trash(const FileTree& tree, NodeId node);
// The user confirmed the pending deletion: the move starts on its own task.
// Nothing happens while another move runs. Once the item is gone, the tree is
// corrected when no other task reads it any more.
void start_trash(AppState& app);
// The CSV export of the current scan's `node`: the task copies the subtree
// from the tree it shares and writes the file. Nothing happens while another export runs.
void start_export(AppState& app, NodeId node, bool folders_only);
