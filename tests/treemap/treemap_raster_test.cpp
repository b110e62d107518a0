#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "treemap/treemap_raster.h"

namespace {

std::array<int, 3> at(const std::vector<std::uint8_t>& px, int width, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {px[i], px[i + 1], px[i + 2]};
}

int shaded(int channel, double f) { return static_cast<int>(std::clamp(channel * f, 0.0, 255.0)); }

TEST(TreemapRaster, CushionMatchesTheFormula) {
    // The documented factors: 1.15 at the centre, 0.94 at the top-left corner
    // and 0.46 at the bottom-right (before the dark edge).
    auto f = [](double nx, double ny) { return 1.15 - 0.225 * (nx * nx + ny * ny) - 0.12 * (nx + ny); };
    EXPECT_NEAR(f(0, 0), 1.15, 1e-12);
    EXPECT_NEAR(f(-1, -1), 0.94, 1e-12);
    EXPECT_NEAR(f(1, 1), 0.46, 1e-12);

    TreemapLayout layout;
    layout.paint.push_back({PaintKind::Fill, Rgb{200, 100, 50}, Rect{2.4f, 1.5f, 8.0f, 6.0f}});
    const auto px = rasterize_treemap(layout, 16, 10);
    // x0 = 2, x1 = round(10.4) = 10; y0 = round(1.5) = 2 (halves away from zero), y1 = round(7.5) = 8.
    struct Case {
        int x, y;
    };
    for (Case c : {Case{2, 2}, Case{5, 4}, Case{6, 5}, Case{8, 6}}) {
        const double nx = (c.x + 0.5 - 6.0) / 4.0, ny = (c.y + 0.5 - 5.0) / 3.0;
        EXPECT_EQ(at(px, 16, c.x, c.y), (std::array<int, 3>{shaded(200, f(nx, ny)), shaded(100, f(nx, ny)),
                                                          shaded(50, f(nx, ny))}))
            << c.x << "," << c.y;
        EXPECT_NEAR(cushion_factor(c.x, c.y, 2, 2, 10, 8), f(nx, ny), 1e-12);
    }
    // The last column and row are darkened.
    const double edge = f((9 + 0.5 - 6.0) / 4.0, (4 + 0.5 - 5.0) / 3.0) * 0.55;
    EXPECT_EQ(at(px, 16, 9, 4)[0], shaded(200, edge));
    EXPECT_EQ(at(px, 16, 4, 7)[1], shaded(100, f((4 + 0.5 - 6.0) / 4.0, (7 + 0.5 - 5.0) / 3.0) * 0.55));
    // Outside: the background.
    EXPECT_EQ(at(px, 16, 1, 1), (std::array<int, 3>{28, 28, 30}));
    EXPECT_EQ(at(px, 16, 10, 5), (std::array<int, 3>{28, 28, 30}));
    EXPECT_EQ(px[3], 255);
}

TEST(TreemapRaster, FramesFlatNarrowFillsWithoutEdgeAndClipping) {
    TreemapLayout layout;
    layout.paint.push_back({PaintKind::Frame, {}, Rect{0, 0, 10, 10}});
    layout.paint.push_back({PaintKind::Fill, Rgb{100, 100, 100}, Rect{1, 1, 2, 8}});   // 2 wide: no dark edge
    layout.paint.push_back({PaintKind::Fill, Rgb{100, 100, 100}, Rect{8, 8, 50, 50}});  // runs off the buffer
    layout.paint.push_back({PaintKind::Fill, Rgb{255, 0, 0}, Rect{5, 5, 0.2f, 0.2f}});  // rounds to nothing
    const auto px = rasterize_treemap(layout, 10, 10);
    EXPECT_EQ(at(px, 10, 0, 0), (std::array<int, 3>{48, 48, 52}));
    EXPECT_EQ(at(px, 10, 5, 5), (std::array<int, 3>{48, 48, 52}));
    const double last_col = cushion_factor(2, 4, 1, 1, 3, 9);
    EXPECT_EQ(at(px, 10, 2, 4)[0], shaded(100, last_col));
    EXPECT_GT(last_col, 0.9);  // not darkened
    // The clipped rectangle is shaded as the part that shows: [8, 10) × [8, 10).
    EXPECT_EQ(at(px, 10, 9, 9)[0], shaded(100, cushion_factor(9, 9, 8, 8, 10, 10)));
}

}  // namespace
