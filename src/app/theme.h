#pragma once

// The light/dark choice, as the top bar sets it and the settings keep it.

#include <optional>
#include <string>
#include <string_view>

enum class ThemePreference { Dark, Light, System };

std::string_view theme_setting_value(ThemePreference theme);  // "dark", "light", "system"
ThemePreference theme_from_setting(const std::optional<std::string>& value);
