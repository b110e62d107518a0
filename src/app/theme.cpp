/*
 * Maps the theme preference to and from its settings string; a missing or unknown value reads back
 * as System.
 */
#include "app/theme.h"

std::string_view theme_setting_value(ThemePreference theme) {
    switch (theme) {
        case ThemePreference::Dark: return "dark";
        case ThemePreference::Light: return "light";
        default: return "system";
    }
}

ThemePreference theme_from_setting(const std::optional<std::string>& value) {
    if (value == "dark") return ThemePreference::Dark;
    if (value == "light") return ThemePreference::Light;
    return ThemePreference::System;
}
