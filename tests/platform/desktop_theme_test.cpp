/*
 * Checks the mapping of portal colour-scheme values: 0 no preference, 1 dark, 2 light, and the
 * unknown 7 no preference.
 */
#include <gtest/gtest.h>

#include "platform/desktop_theme.h"

namespace {

TEST(DesktopTheme, PortalValues) {
    EXPECT_EQ(desktop_scheme_from_value(0), DesktopScheme::NoPreference);
    EXPECT_EQ(desktop_scheme_from_value(1), DesktopScheme::Dark);
    EXPECT_EQ(desktop_scheme_from_value(2), DesktopScheme::Light);
    EXPECT_EQ(desktop_scheme_from_value(7), DesktopScheme::NoPreference);
}

}  // namespace
