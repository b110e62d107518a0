/*
 * Implements the shared drawing helpers: scaling points to pixels, building ImGui labels and text
 * through display_text, tooltips that wrap, a spinner, theme colours, and moving floating windows
 * back inside the main viewport. name_field draws a field's text in display_name form once it is
 * not being edited, by hiding ImGui's own text and painting over it.
 */
#include "app/ui.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstdio>

#include "text/display_name.h"

// For example, 4 points at 2.0 pixels per point give 8 pixels.
float pt(const UiContext& ui, float points) { return points * ui.pixels_per_point; }

void gap(const UiContext& ui, float points) { ImGui::SameLine(0, pt(ui, points)); }

std::string label(std::string_view text, std::string_view id) {
    // The text is converted first, so the "##" scan runs on what ImGui will see. Each inserted
    // zero-width space is three UTF-8 bytes, so resuming at at+4 lands on the second '#', and a
    // run like "###" is split at both joints.
    std::string shown = display_text(text);
    // ImGui ends a label's visible text at "##"; a zero-width space between
    // the two keeps a path whole.
    for (std::size_t at = shown.find("##"); at != std::string::npos; at = shown.find("##", at + 4))
        shown.insert(at + 1, "\u200B");
    // With "###", ImGui hashes only what follows, so the widget keeps its identity when the shown
    // text changes.
    shown += "###";
    shown += id;
    return shown;
}

void text(std::string_view s) {
    const std::string shown = display_text(s);
    ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
}

bool name_field(const char* id, const char* hint, std::string& text, ImGuiInputTextFlags flags) {
    const bool editing = ImGui::GetActiveID() == ImGui::GetID(id);
    std::string as_read;
    // display_name is worked out only for a non-empty field that is not the active item; while
    // active, ImGui's stored-order text stays visible for the caret.
    if (!editing && !text.empty()) as_read = display_name(text);
    // The field's own text is drawn invisible beneath.
    const bool overlay = !as_read.empty() && as_read != text;
    // The fully transparent text colour lets ImGui lay out and handle input as usual while showing
    // nothing.
    if (overlay) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
    const bool result = ImGui::InputTextWithHint(id, hint, &text, flags);
    // Without an overlay no colour was pushed, so returning here keeps push and pop balanced.
    if (!overlay) return result;
    ImGui::PopStyleColor();
    const ImGuiStyle& style = ImGui::GetStyle();
    // The item's frame minus its padding is where ImGui would have drawn its own text;
    // RenderTextClipped cuts the display form at that edge.
    const ImVec2 lo(ImGui::GetItemRectMin().x + style.FramePadding.x, ImGui::GetItemRectMin().y + style.FramePadding.y);
    const ImVec2 hi(ImGui::GetItemRectMax().x - style.FramePadding.x, ImGui::GetItemRectMax().y - style.FramePadding.y);
    // Inside BeginDisabled the style's alpha already dims it.
    ImGui::RenderTextClipped(lo, hi, as_read.c_str(), as_read.c_str() + as_read.size(), nullptr);
    return result;
}

void weak_text(std::string_view s) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    text(s);
    ImGui::PopStyleColor();
}

void tooltip(std::string_view s, ImGuiHoveredFlags flags) {
    if (!ImGui::IsItemHovered(flags)) return;
    const std::string shown = display_text(s);
    ImGui::BeginTooltip();
    // A long hint wraps: one line wider than the window would be cut by its edge.
    const float most = ImGui::GetMainViewport()->WorkSize.x - ImGui::GetStyle().WindowPadding.x * 4;
    // The wrap width is capped at 36 font sizes or the viewport limit, but never below 8 font
    // sizes. With a 16-pixel font and a limit of 368, it wraps at 368.
    ImGui::PushTextWrapPos(std::max(ImGui::GetFontSize() * 8, std::min(ImGui::GetFontSize() * 36, most)));
    ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void spinner(const UiContext& ui) {
    const float size = ImGui::GetTextLineHeight();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Dummy reserves a square one line high so the layout advances; the arc is drawn at the
    // position recorded before it.
    ImGui::Dummy(ImVec2(size, size));
    const float radius = size * 0.5f - pt(ui, 1.5f);
    const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
    // The arc turns at 6 radians per second and spans 4.7 radians, about three quarters of a
    // circle.
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, radius, start, start + 4.7f, 24);
    draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, pt(ui, 2.0f));
}

ImU32 muted_text(const UiContext& ui) { return ui.dark ? IM_COL32(190, 190, 190, 255) : IM_COL32(80, 80, 80, 255); }

ImU32 strong_text(const UiContext& ui) { return ui.dark ? IM_COL32(255, 255, 255, 255) : IM_COL32(0, 0, 0, 255); }

void keep_window_on_screen(const std::string& name) {
    const ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
    if (!window || !window->WasActive) return;  // opening: it places itself
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 min = viewport->WorkPos, room = viewport->WorkSize;
    // The size is capped to the work area first, so each clamp has its low bound at most its high.
    // A 900-wide window in 800 of room becomes 800 wide at the area's left edge.
    const ImVec2 size(std::min(window->Size.x, room.x), std::min(window->Size.y, room.y));
    const ImVec2 pos(std::clamp(window->Pos.x, min.x, min.x + room.x - size.x),
                     std::clamp(window->Pos.y, min.y, min.y + room.y - size.y));
    // Each is set only when it changed, so a window already inside is left alone.
    if (size.x != window->Size.x || size.y != window->Size.y) ImGui::SetNextWindowSize(size);
    if (pos.x != window->Pos.x || pos.y != window->Pos.y) ImGui::SetNextWindowPos(pos);
}
