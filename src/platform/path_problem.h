#pragma once

// Why a scan of a path found nothing to list, for the message the user sees.

#include <string>

enum class PathProblem { Missing, NotAFolder, Denied, Unreadable };

// Asked after a scan whose root could not be listed: what stands at `path` now.
PathProblem path_problem(const std::string& path);
