#pragma once

// The canonical path of a file or folder: links resolved, no "." or "..", at
// any length.

#include <expected>
#include <string>

// Named by the path the kernel gives for an open descriptor, so a deep folder
// never goes through a call limited to PATH_MAX. errno on failure; ENOENT for
// a file removed meanwhile.
std::expected<std::string, int> canonical_path(const std::string& path);
