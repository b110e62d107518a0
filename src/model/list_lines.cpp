/*
 * Builds one "size<TAB>path\n" list line for a node.
 */
#include "model/list_lines.h"

#include "text/tsv.h"

std::string size_path_line(const FileTree& tree, NodeId n) {
    // Always the apparent size column, whatever the window's measure.
    std::string line = std::to_string(tree.size[n]);
    line += '\t';
    append_tsv_escaped(line, tree.path_of(n));
    line += '\n';
    return line;
}
