#pragma once

// The main window's first and smallest sizes, in screen pixels, from the
// content scale and the monitor's work area (0 when unknown).

#include <algorithm>

struct WindowSize {
    int width = 0;
    int height = 0;
};

// The window manager adds a title bar and borders outside the client area.
inline constexpr int WINDOW_FRAME_MARGIN = 48;

inline WindowSize fit_work_area(WindowSize wanted, int work_width, int work_height) {
    if (work_width > 0) wanted.width = std::min(wanted.width, std::max(1, work_width - WINDOW_FRAME_MARGIN));
    if (work_height > 0) wanted.height = std::min(wanted.height, std::max(1, work_height - WINDOW_FRAME_MARGIN));
    return wanted;
}

// 1280 × 860 points, within the work area.
inline WindowSize initial_window_size(float scale, int work_width, int work_height) {
    return fit_work_area({static_cast<int>(1280 * scale), static_cast<int>(860 * scale)}, work_width, work_height);
}

// 700 × 450 points, where the layout still holds; never more than the first size.
inline WindowSize minimum_window_size(float scale, int work_width, int work_height) {
    return fit_work_area({static_cast<int>(700 * scale), static_cast<int>(450 * scale)}, work_width, work_height);
}
