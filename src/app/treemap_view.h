#pragma once

// The treemap's two pieces: the header row (show/hide, Up, breadcrumb, legend
// or the end of a type highlight) and the drawing area (the cached raster,
// labels, outlines, tooltip, and the pointer's requests).

#include <optional>

#include "app/app_state.h"

// Returns a zoom request.
std::optional<NodeId> draw_treemap_header(AppState& app, ScanView& view);

// Fills the current window's remaining space.
ViewAction draw_treemap_area(AppState& app, ScanView& view);

// The deepest hit under a point in pixels: the last rectangle containing it.
const HitRect* treemap_hit(const std::vector<HitRect>& hits, float x, float y);

// What a double-click on `node` zooms into: the item directly under `root`
// that contains it, if that is a folder.
std::optional<NodeId> zoom_target(const FileTree& tree, NodeId root, NodeId node);

// The legend's and the highlight button's name for a type: ".mp4", or
// "(none)" in the current language.
std::string type_label(std::string_view extension);
