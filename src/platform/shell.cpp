/*
 * Wraps GIO and the session D-Bus for desktop actions. file_uri turns a path into a
 * percent-encoded URI, which open_item hands to the default application through open_uri.
 * show_in_file_manager sends that URI to the file manager's ShowItems when the bus can start or
 * already has that name, and otherwise opens the parent folder. desktop_dir returns the first
 * existing folder among the XDG desktop, a home variable's Desktop, the home folder and the
 * working directory.
 */
#include "platform/shell.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Empty is refused before stat; stat follows links, so a link to a folder counts as a folder.
bool is_dir(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool open_uri(const std::string& uri) {
    GError* error = nullptr;
    gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    if (error) g_error_free(error);
    return ok;
}

std::string file_uri(const std::string& path) {
    // Empty or relative paths give an empty string, which open_item and show_in_file_manager treat
    // as failure.
    if (path.empty() || path.front() != '/') return {};
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out = "file://";
    out.reserve(out.size() + path.size() * 3);
    for (const char ch : path) {
        const auto b = static_cast<unsigned char>(ch);
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                                b == '-' || b == '.' || b == '_' || b == '~';
        if (unreserved || b == '/') {
            out += ch;
        } else {
            // Each other byte becomes %XY in upper-case hex: a space (0x20) has high nibble 2 and
            // low nibble 0, giving %20; the byte 0xC3 gives %C3.
            out += '%';
            out += HEX[b >> 4];
            out += HEX[b & 15];
        }
    }
    return out;
}

bool open_item(const std::string& path) {
    const std::string uri = file_uri(path);
    return !uri.empty() && open_uri(uri);
}

bool show_in_file_manager(const std::string& path) {
    const std::string uri = file_uri(path);
    if (uri.empty()) return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bool sent = false;
    if (bus) {
        // The bus answers this at once; the file manager itself is not waited for.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames",
            nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
        bool available = false;
        if (reply) {
            GVariantIter* names = nullptr;
            g_variant_get(reply, "(as)", &names);
            const gchar* name = nullptr;
            while (g_variant_iter_loop(names, "&s", &name))
                if (g_strcmp0(name, "org.freedesktop.FileManager1") == 0) available = true;
            g_variant_iter_free(names);
            g_variant_unref(reply);
        }
        // When the name cannot be started on demand, a running owner still counts; a call that
        // fails or outlasts its 500 ms timeout leaves available false.
        if (!available) {
            GVariant* owner = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", "org.freedesktop.FileManager1"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
                500, nullptr, nullptr);
            if (owner) {
                gboolean has = FALSE;
                g_variant_get(owner, "(b)", &has);
                available = has;
                g_variant_unref(owner);
            }
        }
        if (available) {
            const gchar* uris[] = {uri.c_str(), nullptr};
            g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                   "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                   nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
            // ShowItems is sent without waiting for a reply; the flush pushes it out before the
            // bus reference is dropped, so sent means only that it was handed to the bus.
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            sent = true;
        }
        g_object_unref(bus);
    }
    if (sent) return true;
    gchar* folder = g_path_get_dirname(path.c_str());
    const bool opened = open_item(folder);
    g_free(folder);
    return opened;
}

std::string desktop_dir() {
    if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP); xdg && is_dir(xdg)) return xdg;
    // USERPROFILE is checked before HOME, and each is used only when set and non-empty.
    const char* home = std::getenv("USERPROFILE");
    if (!home || !*home) home = std::getenv("HOME");
    if (home && *home) {
        std::string desktop = std::string(home) + "/Desktop";
        if (is_dir(desktop)) return desktop;
        if (is_dir(home)) return home;
    }
    // When getcwd fails, the relative "." is returned.
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
}
