/*
 * Asks the desktop settings portal on the session bus for the appearance color-scheme value and
 * maps it to a scheme. A missing bus, a failed or timed-out call, or a value that is not a 32-bit
 * unsigned integer each give no answer, so the caller can fall back.
 */
#include "platform/desktop_theme.h"

#include <gio/gio.h>

DesktopScheme desktop_scheme_from_value(unsigned value) {
    if (value == 1) return DesktopScheme::Dark;
    if (value == 2) return DesktopScheme::Light;
    return DesktopScheme::NoPreference;
}

std::optional<DesktopScheme> desktop_color_scheme() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    // Start-up waits for this answer, so it gets a short time limit.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 300, nullptr, &error);
    // The connection is only needed for the one call, so its reference is dropped before the reply
    // is looked at.
    g_object_unref(bus);
    if (!reply) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    // The value arrives wrapped once or twice in variants, depending on the
    // portal's version.
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    std::optional<DesktopScheme> scheme;
    // Any other type leaves the scheme empty rather than NoPreference.
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        scheme = desktop_scheme_from_value(g_variant_get_uint32(value));
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return scheme;
}
