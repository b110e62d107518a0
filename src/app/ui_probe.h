#pragma once

// Where named widgets were drawn in the last frame. Filled only while enabled,
// which the headless frame tests do to find what to click; otherwise each
// call costs one test of a flag.

#include <optional>
#include <string>
#include <string_view>

struct ProbeRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float cx() const { return (x0 + x1) * 0.5f; }
    float cy() const { return (y0 + y1) * 0.5f; }
};

void probe_enable(bool on);
// Records ImGui's last item under `name`. Needs a current ImGui frame.
void probe_item(std::string_view name);
// The same under `prefix` followed by the number; formats nothing when disabled.
void probe_item(std::string_view prefix, std::size_t number);
// Records the current window's rectangle under `name`.
void probe_window(std::string_view name);
std::optional<ProbeRect> probe_find(std::string_view name);
