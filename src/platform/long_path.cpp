/*
 * Opens paths longer than open() accepts by walking them in pieces, each opened relative to the
 * descriptor of the piece before.
 */
#include "platform/long_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

int open_long_path(const std::string& path, int flags) {
    const int whole = open(path.c_str(), flags);
    if (whole >= 0 || errno != ENAMETOOLONG) return whole;
    std::size_t start = 0;
    int dir = AT_FDCWD;
    while (start < path.size()) {
        std::size_t end = path.size();
        // Each piece ends at the last '/' within PATH_MAX bytes, so it stays under the limit; a
        // single component that long cannot be split and fails with ENAMETOOLONG.
        if (end - start >= PATH_MAX) {
            end = path.rfind('/', start + PATH_MAX - 1);
            if (end == std::string::npos || end <= start) {
                if (dir != AT_FDCWD) close(dir);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        const bool last = end >= path.size();
        const int next = openat(dir, path.substr(start, end - start).c_str(),
                                last ? flags : O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int saved = errno;
        if (dir != AT_FDCWD) close(dir);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        dir = next;
        start = end;
        while (start < path.size() && path[start] == '/') ++start;
    }
    if (dir == AT_FDCWD) errno = ENOENT;
    return dir == AT_FDCWD ? -1 : dir;
}
