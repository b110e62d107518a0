#pragma once

// Small drawing helpers every panel shares, and the little they need to know:
// the point scale, the fonts and the theme. All sizes given to them are in
// points; `pt` turns points into the window's pixels.

#include <imgui.h>

#include <string>
#include <string_view>

#include "app/display_text.h"
#include "app/font_atlas.h"

struct UiContext {
    float pixels_per_point = 1.0f;
    bool dark = true;
    FontSet fonts;
};

float pt(const UiContext& ui, float points);
// SameLine with a gap of `points`.
void gap(const UiContext& ui, float points);

// A widget label: the text as ImGui must get it (display_text) with a fixed
// identity after "###", and "##" inside the text kept visible.
std::string label(std::string_view text, std::string_view id);
void text(std::string_view s);
void weak_text(std::string_view s);
void tooltip(std::string_view s, ImGuiHoveredFlags flags = 0);
// A one-line text field for names and paths. ImGui draws typed text in the
// order it is stored, which is what the caret needs while it is edited; once
// the field lets go of the keyboard, its text is drawn as a name is
// (display_name: right-to-left runs in reading order, Arabic joined, controls
// visible). Returns what InputTextWithHint returns.
bool name_field(const char* id, const char* hint, std::string& text, ImGuiInputTextFlags flags = 0);
// Just before Begin of the window (or popup) named `name`: when it no longer
// fits the main window, as after the main window shrank, it is moved back
// inside, and cut to its size.
void keep_window_on_screen(const std::string& name);
// A turning three-quarter ring, one text line high.
void spinner(const UiContext& ui);

// The list colours of the current theme.
ImU32 muted_text(const UiContext& ui);   // (190,190,190) dark, (80,80,80) light
ImU32 strong_text(const UiContext& ui);
