#pragma once

// Opening a path of any length. open() refuses paths of PATH_MAX bytes or
// more, which a deep enough folder has.

#include <string>

// open(path, flags), and for a path too long for it, the same in steps: runs
// of whole components, each opened (O_PATH, following links as open does)
// relative to the previous step, the last with `flags`. -1 with errno set on
// failure.
int open_long_path(const std::string& path, int flags);
