#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "app/icon.h"

namespace {

constexpr int SIZES[] = {16, 24, 32, 48, 64, 128, 256};  // what gets installed

using Rgba = std::array<int, 4>;

struct Image {
    int size;
    std::vector<std::uint8_t> px;
    Rgba at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * size + x) * 4;
        return {px[i], px[i + 1], px[i + 2], px[i + 3]};
    }
};

struct Box {
    int x0, y0, x1, y1;  // x1, y1 past the end
    int area() const { return (x1 - x0) * (y1 - y0); }
};

// One tile as it shows: its fill (a solid rectangle of one colour) and the
// frame around it, `frame` pixels wide on every side.
struct Tile {
    Rgba fill;
    Rgba edge;
    Box inner;
    int frame;
    Box outer() const { return {inner.x0 - frame, inner.y0 - frame, inner.x1 + frame, inner.y1 + frame}; }
};

// Finds the tiles: areas of one colour are fills when they are solid
// rectangles (a frame is a ring around one); each fill's frame is the run of
// one colour met stepping outwards from it, which must be the same width on
// all four sides.
std::vector<Tile> tiles_of(const Image& img) {
    const int n = img.size;
    std::vector<int> part(static_cast<std::size_t>(n) * n, -1);
    std::vector<Tile> tiles;
    for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
            if (part[static_cast<std::size_t>(sy) * n + sx] >= 0) continue;
            const Rgba colour = img.at(sx, sy);
            const int id = sy * n + sx;
            std::vector<std::pair<int, int>> todo{{sx, sy}};
            part[static_cast<std::size_t>(sy) * n + sx] = id;
            Box box{sx, sy, sx + 1, sy + 1};
            int count = 0;
            while (!todo.empty()) {
                const auto [x, y] = todo.back();
                todo.pop_back();
                ++count;
                box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1), std::max(box.y1, y + 1)};
                for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= n || ny >= n) continue;
                    int& p = part[static_cast<std::size_t>(ny) * n + nx];
                    if (p >= 0 || img.at(nx, ny) != colour) continue;
                    p = id;
                    todo.push_back({nx, ny});
                }
            }
            if (count != box.area()) continue;  // a frame, or some other shape
            // The frame: step out from the middle of each side.
            const int mx = (box.x0 + box.x1) / 2, my = (box.y0 + box.y1) / 2;
            const auto run = [&](int x, int y, int dx, int dy, Rgba& seen) {
                if (x < 0 || y < 0 || x >= n || y >= n) return 0;
                seen = img.at(x, y);
                int len = 0;
                while (x >= 0 && y >= 0 && x < n && y < n && img.at(x, y) == seen) {
                    ++len;
                    x += dx;
                    y += dy;
                }
                return len;
            };
            Rgba left{}, right{}, top{}, bottom{};
            const int l = run(box.x0 - 1, my, -1, 0, left), r = run(box.x1, my, 1, 0, right);
            const int t = run(mx, box.y0 - 1, 0, -1, top), b = run(mx, box.y1, 0, 1, bottom);
            EXPECT_TRUE(l == r && r == t && t == b && left == right && right == top && top == bottom)
                << "size " << n << ": the fill at " << box.x0 << "," << box.y0 << " has no even frame";
            tiles.push_back({colour, left, box, l});
        }
    }
    return tiles;
}

TEST(Icon, EverySizeFillsItsSquareOpaquely) {
    // Installed as the window's and the desktop's icon: no hole, no
    // transparent corner for the background to show through.
    for (int size : SIZES) {
        const Image img{size, make_icon(size)};
        ASSERT_EQ(img.px.size(), static_cast<std::size_t>(size) * size * 4) << size;
        for (std::size_t i = 3; i < img.px.size(); i += 4) ASSERT_EQ(img.px[i], 255) << size;
    }
}

// A small treemap: the same tiles at every size, each filled with its colour
// inside a frame of a darker shade of it, the tiles covering the square
// without overlapping, and at the same places relative to the size, so the
// 16-pixel icon still shows every tile.
TEST(Icon, TilesWithDarkerFramesAtEverySize) {
    const std::vector<Tile> reference = tiles_of(Image{256, make_icon(256)});
    ASSERT_GE(reference.size(), 3u);
    std::map<int, int> frame_width;
    for (int size : SIZES) {
        const std::vector<Tile> tiles = tiles_of(Image{size, make_icon(size)});
        ASSERT_EQ(tiles.size(), reference.size()) << size;
        int covered = 0;
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            const Tile& t = tiles[i];
            EXPECT_GE(t.frame, 1) << size;
            frame_width[size] = std::max(frame_width[size], t.frame);
            // Darker, and a shade of the same colour: every channel scaled
            // alike (within the rounding of a dim channel).
            const double shade = static_cast<double>(t.edge[0] + t.edge[1] + t.edge[2]) / (t.fill[0] + t.fill[1] + t.fill[2]);
            EXPECT_LT(shade, 0.9) << size << ": frame not darker";
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(t.edge[c], t.fill[c] * shade, 3.0) << size << ": frame of another hue";
            const Box o = t.outer();
            covered += o.area();
            for (std::size_t j = 0; j < i; ++j) {
                const Box p = tiles[j].outer();
                const bool apart = o.x1 <= p.x0 || p.x1 <= o.x0 || o.y1 <= p.y0 || p.y1 <= o.y0;
                EXPECT_TRUE(apart) << size << ": tiles overlap";
            }
            // The tile of the same fill at 256 pixels, scaled down.
            const auto ref = std::find_if(reference.begin(), reference.end(), [&](const Tile& r) { return r.fill == t.fill; });
            ASSERT_NE(ref, reference.end()) << size << ": a fill the large icon does not have";
            const Box big = ref->outer();
            const double scale = size / 256.0;
            for (const auto& [mine, theirs] : {std::pair{o.x0, big.x0}, std::pair{o.y0, big.y0}, std::pair{o.x1, big.x1},
                                        std::pair{o.y1, big.y1}})
                EXPECT_LE(std::abs(mine - theirs * scale), 1.0) << size << ": tile moved";
        }
        EXPECT_EQ(covered, size * size) << size << ": the tiles leave a gap";
    }
    EXPECT_EQ(frame_width[16], 1);
    EXPECT_GT(frame_width[256], frame_width[16]);  // thicker where there is room
}

}  // namespace
