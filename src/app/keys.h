#pragma once

// Key indices as the GLFW backend fills ImGuiIO::KeysDown (GLFW's key codes);
// main.cpp checks them against GLFW's header. The frame uses these so that it
// and its headless tests need no window-system header.

#include <imgui.h>

inline constexpr int KEY_C = 67;
inline constexpr int KEY_F = 70;
inline constexpr int KEY_DELETE = 261;
inline constexpr int KEY_ESCAPE = 256;
inline constexpr int KEY_ENTER = 257;
inline constexpr int KEY_RIGHT = 262;
inline constexpr int KEY_LEFT = 263;
inline constexpr int KEY_DOWN = 264;
inline constexpr int KEY_UP = 265;
inline constexpr int KEY_PAGE_UP = 266;
inline constexpr int KEY_PAGE_DOWN = 267;
inline constexpr int KEY_HOME = 268;
inline constexpr int KEY_END = 269;
inline constexpr int KEY_F5 = 294;
inline constexpr int KEY_KEYPAD_ENTER = 335;

// Whether the keys are free for the window being drawn: it (or a window inside
// it) has the focus, or nothing has, and no text field, held widget or modal
// question takes them. ImGui decides WantCaptureKeyboard when the frame
// begins, so an Enter that ended a text field this frame still belongs to it.
inline bool keys_free_for_current_window() {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantCaptureKeyboard || io.WantTextInput || ImGui::IsAnyItemActive()) return false;
    return ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) ||
           !ImGui::IsWindowFocused(ImGuiFocusedFlags_AnyWindow);
}

// Escape for the window being drawn (About, the analysis window): pressed
// while that window has the focus and no text field in it takes the key, which
// leaves the field first.
inline bool escape_closes_current_window() {
    const ImGuiIO& io = ImGui::GetIO();
    // A list or menu open in the window takes the key first.
    return !io.WantCaptureKeyboard && !io.WantTextInput && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) &&
           ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ImGui::IsKeyPressed(KEY_ESCAPE, false);
}

inline bool enter_pressed() { return ImGui::IsKeyPressed(KEY_ENTER, false) || ImGui::IsKeyPressed(KEY_KEYPAD_ENTER, false); }
