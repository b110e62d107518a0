#pragma once

// Paints a treemap layout into an RGBA buffer: folder frames flat, leaves with
// cushion shading lit from the top left. Pure; the window uploads the result.

#include <cstdint>
#include <vector>

#include "treemap/treemap_layout.h"

inline constexpr Rgb TREEMAP_BG{28, 28, 30};
inline constexpr Rgb FOLDER_BG{48, 48, 52};

// The shading factor of pixel (px, py) in the pixel rectangle [x0, x1) × [y0, y1).
double cushion_factor(int px, int py, int x0, int y0, int x1, int y1);

// width × height × 4 bytes, rows top first.
std::vector<std::uint8_t> rasterize_treemap(const TreemapLayout& layout, int width, int height);
