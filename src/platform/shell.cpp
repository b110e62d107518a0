#include "platform/shell.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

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

std::string desktop_dir() {
    if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP); xdg && is_dir(xdg)) return xdg;
    const char* home = std::getenv("USERPROFILE");
    if (!home || !*home) home = std::getenv("HOME");
    if (home && *home) {
        std::string desktop = std::string(home) + "/Desktop";
        if (is_dir(desktop)) return desktop;
        if (is_dir(home)) return home;
    }
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
}
