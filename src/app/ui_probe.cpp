/*
 * Keeps a name-to-rectangle map, in screen pixels, of where widgets and windows were last
 * recorded. Recording does nothing unless enabled, and switching either way empties the map. A
 * name recorded again replaces its earlier rectangle.
 */
#include "app/ui_probe.h"

#include <imgui.h>

#include <map>

namespace {
bool enabled = false;
std::map<std::string, ProbeRect, std::less<>> rects;
}  // namespace

void probe_enable(bool on) {
    enabled = on;
    rects.clear();
}

void probe_item(std::string_view name) {
    if (!enabled) return;
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    rects.insert_or_assign(std::string(name), ProbeRect{lo.x, lo.y, hi.x, hi.y});
}

void probe_item(std::string_view prefix, std::size_t number) {
    // For example, "row" and 3 record under "row3".
    if (enabled) probe_item(std::string(prefix) + std::to_string(number));
}

void probe_window(std::string_view name) {
    if (!enabled) return;
    const ImVec2 lo = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    rects.insert_or_assign(std::string(name), ProbeRect{lo.x, lo.y, lo.x + size.x, lo.y + size.y});
}

std::optional<ProbeRect> probe_find(std::string_view name) {
    auto it = rects.find(name);
    if (it == rects.end()) return std::nullopt;
    return it->second;
}
