#pragma once

// ombrel-scan's list outputs, line by line.

#include <functional>
#include <string>
#include <string_view>

#include "model/file_tree.h"

// Each call of `line` receives one line ending in "\n"; returning false (a
// failed write) stops the output.
using LineSink = std::function<bool(std::string_view)>;

// "size<TAB>path\n", the path escaped as in the TSV export.
std::string size_path_line(const FileTree& tree, NodeId n);
