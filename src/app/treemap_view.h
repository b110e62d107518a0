#pragma once

// The treemap's two pieces: the header row (show/hide, Up, breadcrumb, legend
// or the end of a type highlight) and the drawing area (the cached raster,
// labels, outlines, tooltip, and the pointer's requests).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/scan_view.h"
#include "app/ui.h"
#include "app/view_action.h"

void draw_treemap_header(const UiContext& ui, bool shown, ScanView& view, ViewActions& out);

// Fills the current window's remaining space.
void draw_treemap_area(const UiContext& ui, ScanView& view, ViewActions& out);

// The deepest hit under a point in pixels: the last rectangle containing it.
const HitRect* treemap_hit(const std::vector<HitRect>& hits, float x, float y);

// What a double-click on `node` zooms into: the item directly under `root`
// that contains it, if that is a folder.
std::optional<NodeId> zoom_target(const FileTree& tree, NodeId root, NodeId node);
