#include "app/ui.h"

#include <cstdio>

#include "app/app_state.h"
#include "app/fonts.h"

float pt(const AppState& app, float points) { return points * app.pixels_per_point; }

std::string label(std::string_view text, std::string_view id) {
    std::string shown = display_text(text);
    // ImGui ends a label's visible text at "##"; a zero-width space between
    // the two keeps a path whole.
    for (std::size_t at = shown.find("##"); at != std::string::npos; at = shown.find("##", at + 4))
        shown.insert(at + 1, "\u200B");
    shown += "###";
    shown += id;
    return shown;
}

void text(std::string_view s) {
    const std::string shown = display_text(s);
    ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
}

void weak_text(std::string_view s) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    text(s);
    ImGui::PopStyleColor();
}

void tooltip(std::string_view s, ImGuiHoveredFlags flags) {
    if (ImGui::IsItemHovered(flags)) ImGui::SetTooltip("%s", display_text(s).c_str());
}

std::string fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

ImU32 muted_text(const AppState& app) {
    return effective_dark(app) ? IM_COL32(190, 190, 190, 255) : IM_COL32(80, 80, 80, 255);
}

ImU32 strong_text(const AppState& app) {
    return effective_dark(app) ? IM_COL32(255, 255, 255, 255) : IM_COL32(0, 0, 0, 255);
}
