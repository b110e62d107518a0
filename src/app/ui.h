#pragma once

// Small drawing helpers the frame and the views share. All sizes given to
// them are in points; `pt` turns points into the window's pixels.

#include <imgui.h>

#include <string>
#include <string_view>

struct AppState;

float pt(const AppState& app, float points);

// A widget label: the text as ImGui must get it (display_text) with a fixed
// identity after "###", and "##" inside the text kept visible.
std::string label(std::string_view text, std::string_view id);
void text(std::string_view s);
void weak_text(std::string_view s);
void tooltip(std::string_view s, ImGuiHoveredFlags flags = 0);
// A number with exactly `decimals` decimals, as "3.14".
std::string fixed(double value, int decimals);

// The list colours of the current theme.
ImU32 muted_text(const AppState& app);   // (190,190,190) dark, (80,80,80) light
ImU32 strong_text(const AppState& app);
