/*
 * Paints a layout into an RGBA buffer. Every pixel first gets the background at full alpha, then
 * each paint item is drawn in list order. Later items overwrite earlier ones, so children cover
 * their folder's frame. Frames are flat. Fills are scaled by a cushion factor built from a row
 * term and a column term, with the right column and bottom row darkened. cushion_factor gives the
 * same factor for a single pixel.
 */
#include "treemap/treemap_raster.h"

#include <algorithm>
#include <cmath>

namespace {

// Halves away from zero, as std::lround.
int pixel_edge(float v, int limit) {
    // Clamping to [0, limit] crops rectangles that reach past the buffer.
    return static_cast<int>(std::clamp(std::lround(static_cast<double>(v)), 0L, static_cast<long>(limit)));
}

// The factor is 1.15 + a(nx) + b(ny): separable, so one row and one column of
// terms serve the whole rectangle.
double axis_term(int p, double centre, double half) {
    const double n = (p + 0.5 - centre) / half;
    // n runs from −1 at one edge to +1 at the other. The term peaks just before the centre: −0.105
    // at n = −1 and −0.345 at n = 1. So the top-left corner gets 0.94 and the bottom-right 0.46.
    return -0.225 * n * n - 0.12 * n;
}

std::uint8_t shade(std::uint8_t channel, double f) {
    // Clamping stops bright channels scaled above 1 from wrapping around.
    return static_cast<std::uint8_t>(std::clamp(channel * f, 0.0, 255.0));
}

}  // namespace

double cushion_factor(int px, int py, int x0, int y0, int x1, int y1) {
    // The 0.5 floor keeps the division in axis_term nonzero for an empty range.
    const double cx = (x0 + x1) / 2.0, hx = std::max(0.5, (x1 - x0) / 2.0);
    const double cy = (y0 + y1) / 2.0, hy = std::max(0.5, (y1 - y0) / 2.0);
    double f = 1.15 + axis_term(px, cx, hx) + axis_term(py, cy, hy);
    const bool edged = x1 - x0 >= 3 && y1 - y0 >= 3;
    // Only cushions of at least 3 px each way get the darker edge, scaled to 55%.
    if (edged && (px == x1 - 1 || py == y1 - 1)) f *= 0.55;
    return f;
}

std::vector<std::uint8_t> rasterize_treemap(const TreemapLayout& layout, int width, int height) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = TREEMAP_BG.r;
        px[i + 1] = TREEMAP_BG.g;
        px[i + 2] = TREEMAP_BG.b;
        px[i + 3] = 255;
    }
    std::vector<double> column_terms;
    for (const PaintItem& item : layout.paint) {
        const Rect& r = item.rect;
        const int x0 = pixel_edge(r.x, width), x1 = pixel_edge(r.x + r.w, width);
        const int y0 = pixel_edge(r.y, height), y1 = pixel_edge(r.y + r.h, height);
        // Rectangles that round to no pixels are skipped.
        if (x0 >= x1 || y0 >= y1) continue;
        if (item.kind == PaintKind::Frame) {
            for (int y = y0; y < y1; ++y) {
                std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x0) * 4];
                for (int x = x0; x < x1; ++x, p += 4) {
                    p[0] = FOLDER_BG.r;
                    p[1] = FOLDER_BG.g;
                    p[2] = FOLDER_BG.b;
                }
            }
            continue;
        }
        const double cx = (x0 + x1) / 2.0, hx = std::max(0.5, (x1 - x0) / 2.0);
        const double cy = (y0 + y1) / 2.0, hy = std::max(0.5, (y1 - y0) / 2.0);
        const bool edged = x1 - x0 >= 3 && y1 - y0 >= 3;
        // The column terms are computed once per rectangle and reused by every row.
        column_terms.resize(static_cast<std::size_t>(x1 - x0));
        for (int x = x0; x < x1; ++x) column_terms[static_cast<std::size_t>(x - x0)] = axis_term(x, cx, hx);
        const Rgb c = item.color;
        for (int y = y0; y < y1; ++y) {
            const double row = 1.15 + axis_term(y, cy, hy);
            const bool dark_row = edged && y == y1 - 1;
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x0) * 4];
            for (int x = x0; x < x1; ++x, p += 4) {
                double f = row + column_terms[static_cast<std::size_t>(x - x0)];
                // This is the same edge rule as in cushion_factor.
                if (dark_row || (edged && x == x1 - 1)) f *= 0.55;
                p[0] = shade(c.r, f);
                p[1] = shade(c.g, f);
                p[2] = shade(c.b, f);
            }
        }
    }
    return px;
}
