/*
 * Rasterises the icon: each rectangle of a fixed 64-pixel layout is scaled to the requested size,
 * filled with its colour and framed in a darker shade. The frame grows one pixel per 64 of size.
 */
#include "app/icon.h"

#include <algorithm>
#include <cmath>

namespace {

struct IconRect {
    int x, y, w, h;
    std::uint8_t r, g, b;
};

// On the 64-pixel grid.
constexpr IconRect RECTS[] = {
    {0, 0, 38, 64, 80, 140, 220},   {38, 0, 26, 36, 236, 120, 90},  {38, 36, 14, 28, 120, 200, 120},
    {52, 36, 12, 16, 240, 200, 80}, {52, 52, 12, 12, 180, 120, 220},
};

// Keeps 60% of a channel, e.g. 220 becomes 132.
std::uint8_t darker(std::uint8_t c) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<double>(c) * 0.6, 0.0, 255.0));
}

}  // namespace

std::vector<std::uint8_t> make_icon(int size) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4, 0);
    // Both sides of a shared edge round to the same pixel, so the rectangles stay edge to edge; at
    // size 32, 38 becomes 19.
    const auto scaled = [size](int v) { return static_cast<int>(std::lround(v * size / 64.0)); };
    // For example, 128 gives a 2-pixel frame; anything under 128 gives 1.
    const int border = std::max(1, size / 64);
    for (const IconRect& r : RECTS) {
        const int x0 = scaled(r.x), y0 = scaled(r.y), x1 = scaled(r.x + r.w), y1 = scaled(r.y + r.h);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const bool edge = x < x0 + border || x >= x1 - border || y < y0 + border || y >= y1 - border;
                std::uint8_t* p = &px[(static_cast<std::size_t>(y) * size + x) * 4];
                p[0] = edge ? darker(r.r) : r.r;
                p[1] = edge ? darker(r.g) : r.g;
                p[2] = edge ? darker(r.b) : r.b;
                p[3] = 255;
            }
        }
    }
    return px;
}
