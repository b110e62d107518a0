#include "platform/trash.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/fd.h"
#include "platform/long_path.h"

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

namespace {

std::unexpected<TrashError> system_error(int error) {
    return std::unexpected(TrashError{TrashRefusal::System, std::strerror(error)});
}

std::unexpected<TrashError> refused(TrashRefusal refusal) { return std::unexpected(TrashError{refusal, {}}); }

FileIdentity identity_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// One name inside a folder: a separator or a dot name would lead elsewhere.
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The item found by the walk down from the root, each folder opened beneath
// its parent's descriptor (a path is never resolved again), as the scan
// reopens folders: a link where a folder was is refused, not followed.
std::expected<TrashItem, TrashError> look_up(std::string root, std::vector<std::string> names) {
    if (names.empty()) return system_error(EINVAL);
    for (const std::string& name : names)
        if (!plain_name(name)) return system_error(EINVAL);
    TrashItem found{std::move(root), std::move(names), {}, {}, 0};
    OwnedFd dir(open_long_path(found.root, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return system_error(errno);
    struct stat st;
    if (fstat(dir.get(), &st) != 0) return system_error(errno);
    found.folders.push_back(identity_of(st));
    for (std::size_t i = 0; i + 1 < found.names.size(); ++i) {
        OwnedFd next(openat(dir.get(), found.names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            // A link (ENOTDIR with O_DIRECTORY, or ELOOP) or a file where the folder was.
            if (errno == ENOTDIR || errno == ELOOP) return refused(TrashRefusal::FolderChanged);
            return system_error(errno);
        }
        if (fstat(next.get(), &st) != 0) return system_error(errno);
        found.folders.push_back(identity_of(st));
        dir = std::move(next);
    }
    if (fstatat(dir.get(), found.names.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return system_error(errno);
    found.item = identity_of(st);
    found.type = st.st_mode & S_IFMT;
    return found;
}

std::string path_of(const TrashItem& item) {
    std::string path = item.root;
    for (const std::string& name : item.names) {
        if (!path.empty() && path.back() != '/') path += '/';
        path += name;
    }
    return path;
}

}  // namespace

std::expected<TrashItem, TrashError> identify_trash_item(std::string root, std::vector<std::string> names,
                                                        bool is_folder) {
    auto found = look_up(std::move(root), std::move(names));
    if (!found) return found;
    // The scan never lists a link; a folder where it saw a file, or the
    // reverse, is another item.
    if (found->type == S_IFLNK || (found->type == S_IFDIR) != is_folder) return refused(TrashRefusal::ItemChanged);
    return found;
}

std::expected<void, TrashError> move_to_recycle_bin(const TrashItem& item) {
    const auto now = look_up(item.root, item.names);
    if (!now) return std::unexpected(now.error());
    if (now->folders != item.folders) return refused(TrashRefusal::FolderChanged);
    if (now->item != item.item || now->type != item.type) return refused(TrashRefusal::ItemChanged);
    // GIO takes a path only: the trash's own information file records it, for
    // Restore. A path through the checked folder's descriptor
    // (/proc/self/fd/N/name) moves the file but records that as its origin.
    if (auto moved = move_to_recycle_bin(path_of(item)); !moved)
        return std::unexpected(TrashError{TrashRefusal::System, std::move(moved.error())});
    return {};
}

bool path_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}
