/*
 * Classifies what stands at a path by stat, then by opening it as a folder, then by access, so
 * each step narrows down why listing it failed.
 */
#include "platform/path_problem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

PathProblem path_problem(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathProblem::Missing
               : errno == EACCES                   ? PathProblem::Denied
                                                   : PathProblem::Unreadable;
    if (!S_ISDIR(st.st_mode)) return PathProblem::NotAFolder;
    // A folder that stat can see may still refuse the open: EACCES or EPERM gives Denied, any
    // other error Unreadable.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES || errno == EPERM ? PathProblem::Denied : PathProblem::Unreadable;
    close(fd);
    // Opened, yet not listed or not searchable (read without execute).
    return access(path.c_str(), R_OK | X_OK) != 0 && errno == EACCES ? PathProblem::Denied : PathProblem::Unreadable;
}
