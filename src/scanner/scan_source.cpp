#include "scanner/scan_source.h"

#include <sys/stat.h>

#include "scanner/scan_driver.h"

ScanSource choose_source(std::string_view path, const ScanOptions& options) {
    ScanSource source;
    source.path = normalize_scan_path(path);
    source.root_name = source.path;
    if (options.engine == ScanEngine::Walk) return source;
    source.kind = SourceKind::Volume;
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
    source.paths_on_disk = stat(source.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return source;
}
