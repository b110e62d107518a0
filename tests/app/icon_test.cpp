#include <gtest/gtest.h>

#include <array>

#include "app/icon.h"

namespace {

std::array<int, 4> pixel(const std::vector<std::uint8_t>& px, int size, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * size + x) * 4;
    return {px[at], px[at + 1], px[at + 2], px[at + 3]};
}

TEST(Icon, WindowIconPixels) {
    const auto px = make_icon(64);
    ASSERT_EQ(px.size(), 16384u);
    struct Case {
        int x, y;
        std::array<int, 4> rgba;
    };
    const Case cases[] = {
        {0, 0, {48, 84, 132, 255}},     {1, 1, {80, 140, 220, 255}},    {37, 63, {48, 84, 132, 255}},
        {38, 0, {141, 72, 54, 255}},    {50, 20, {236, 120, 90, 255}},  {38, 36, {72, 120, 72, 255}},
        {45, 50, {120, 200, 120, 255}}, {57, 44, {240, 200, 80, 255}},  {52, 51, {144, 120, 48, 255}},
        {63, 63, {108, 72, 132, 255}},  {57, 57, {180, 120, 220, 255}},
    };
    for (const Case& c : cases) EXPECT_EQ(pixel(px, 64, c.x, c.y), c.rgba) << c.x << "," << c.y;
}

TEST(Icon, EverySizeIsOpaqueWithDarkerBorders) {
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const auto px = make_icon(size);
        for (std::size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255) << size;
        EXPECT_EQ(pixel(px, size, 0, 0), (std::array<int, 4>{48, 84, 132, 255})) << size;
        EXPECT_EQ(pixel(px, size, size / 4, size / 2), (std::array<int, 4>{80, 140, 220, 255})) << size;
    }
    const auto big = make_icon(256);
    EXPECT_EQ(pixel(big, 256, 3, 3), (std::array<int, 4>{48, 84, 132, 255}));  // frame 4 pixels wide
    EXPECT_EQ(pixel(big, 256, 4, 4), (std::array<int, 4>{80, 140, 220, 255}));
}

}  // namespace
