#pragma once

// Key indices as the GLFW backend fills ImGuiIO::KeysDown (GLFW's key codes);
// main.cpp checks them against GLFW's header. The frame uses these so that it
// and its headless tests need no window-system header.
inline constexpr int KEY_F = 70;
inline constexpr int KEY_DELETE = 261;
inline constexpr int KEY_ESCAPE = 256;
inline constexpr int KEY_ENTER = 257;
inline constexpr int KEY_F5 = 294;
