#include "platform/trash.h"

#include <gio/gio.h>
#include <sys/stat.h>

std::expected<void, std::string> move_to_recycle_bin(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok) return {};
    std::string message = error && error->message ? error->message : "Unable to move it to the trash";
    if (error) g_error_free(error);
    return std::unexpected(std::move(message));
}

bool path_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}
