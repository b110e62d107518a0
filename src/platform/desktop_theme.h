#pragma once

// The desktop's light/dark preference, read from the freedesktop appearance
// setting (org.freedesktop.appearance color-scheme through the settings
// portal). Unknown when no portal answers within a short time.

#include <optional>

enum class DesktopScheme { NoPreference, Dark, Light };

// The portal's value: 1 prefers dark, 2 prefers light, anything else none.
DesktopScheme desktop_scheme_from_value(unsigned value);

std::optional<DesktopScheme> desktop_color_scheme();
