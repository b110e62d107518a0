/*
 * Turns the path the user typed into a scan source. Drive-letter forms are normalized and handed
 * to the volume reader under their device name. Other paths get one stat to tell a mounted folder
 * from a device or image. The Walk engine skips the volume fields entirely.
 */
#include "scanner/scan_source.h"

#include <sys/stat.h>

#include "text/white_space.h"

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string normalize_scan_path(std::string_view path) {
    const std::string_view t = trim_white_space(path);
    // Trimming comes first, so " d:/ " has size 3 with ':' and '/' in place, and becomes "D:\".
    const bool drive_form = (t.size() == 2 && t[1] == ':') ||
                            (t.size() == 3 && t[1] == ':' && (t[2] == '\\' || t[2] == '/'));
    if (drive_form) return std::string{ascii_upper(t[0]), ':', '\\'};
    return std::string(t);
}

bool is_drive_root(std::string_view path) {
    const std::string_view t = trim_white_space(path);
    if (t.size() < 2 || t.size() > 3 || !is_ascii_letter(t[0]) || t[1] != ':') return false;
    return t.size() == 2 || t[2] == '\\' || t[2] == '/';
}

ScanSource scan_file_source(std::string_view path) {
    ScanSource source;
    source.kind = SourceKind::ScanFile;
    source.path = std::string(path);
    source.root_name = source.path;
    source.paths_on_disk = false;
    return source;
}

ScanSource choose_source(std::string_view path, const ScanOptions& options) {
    ScanSource source;
    source.path = normalize_scan_path(path);
    source.root_name = source.path;
    if (options.engine == ScanEngine::Walk) return source;
    source.kind = SourceKind::Volume;
    // Only an Auto engine may fall back to walking the folder; an explicit Mft engine does not.
    source.walk_if_unreadable = options.engine == ScanEngine::Auto;
    source.volume = source.path;
    if (is_drive_root(source.path)) {
        // The Windows drive forms read the volume under the drive's root name.
        source.volume = std::string{"\\\\.\\"} + source.path[0] + ':';
        source.paths_on_disk = false;
        return source;
    }
    // A mount point's tree names real files; a device's or an image's does not.
    struct stat st;
    // A path that fails stat or is not a folder, such as a block device or an image file, is taken
    // to name no files on this system.
    source.paths_on_disk = stat(source.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return source;
}
