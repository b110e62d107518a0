#pragma once

// How the window words a change overlay: its totals and what changed at one
// item. Growth of the files that were there before is named as well as
// additions and removals, so the figures add up to the net change.

#include <string>

#include "insights/change_overlay.h"
#include "model/file_tree.h"

// "Added +55 MB, removed −43 MB, modified +50 MB, net +62 MB".
std::string change_totals_text(const ChangeOverlay& changes);
// For a tooltip: a folder's counts and bytes, or a file's kind of change
// with its size before and after; empty when nothing changed there.
std::string change_detail_text(const ChangeOverlay& changes, const FileTree& tree, NodeId node);
