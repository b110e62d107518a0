#pragma once

// The browsing record of one finished scan: its tree and everything the views
// remember about it, so switching between scanned paths loses nothing.

#include <optional>

#include "model/child_index.h"
#include "model/file_tree.h"
#include "scanner/scan_driver.h"

enum class ViewMode { Folders, Largest, Search };

// What a view asks the application to do once the frame is drawn.
enum class ViewActionKind { Select, Reveal, ZoomTreemap, Delete, ExportFolder, None };
struct ViewAction {
    ViewActionKind kind = ViewActionKind::None;
    NodeId node = NO_NODE;
};

struct ScanView {
    FileTree tree;
    ChildIndex index;
    double elapsed = 0;
    bool used_mft = false;
    bool mft_denied = false;
    std::optional<NodeId> selected;
};

ScanView make_scan_view(ScanOutcome&& outcome);
