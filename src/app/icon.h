#pragma once

// The program's picture: five rectangles tiling the square like a small
// treemap, each with a darker one-pixel frame (thicker at large sizes).

#include <cstdint>
#include <vector>

// `size` × `size` RGBA pixels, rows top first. At 64 this is the window icon.
std::vector<std::uint8_t> make_icon(int size);
