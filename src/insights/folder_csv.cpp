#include "insights/folder_csv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "model/tree_walk.h"
#include "platform/fd.h"
#include "text/messages.h"
#include "text/char_class.h"
#include "text/utf8.h"

FileTree copy_subtree(const FileTree& tree, const ChildIndex& index, NodeId node, bool folders_only) {
    FileTree copy;
    if (node >= tree.node_count() || tree.is_deleted(node)) return copy;
    // The copy's id of each open folder, by depth: parents come before their
    // children, as the tree requires.
    std::vector<NodeId> parents;
    walk_live(tree, node, {}, IndexOrder{index}, NoPath{}, [&](NodeId n, std::uint32_t depth, std::string_view) {
        const bool folder = tree.is_dir(n);
        if (folders_only && !folder) return false;
        const std::uint64_t size = folders_only ? tree.size[n] : folder ? 0 : tree.size[n];
        const NodeId parent = depth == 0 ? NO_NODE : parents[depth - 1];
        const NodeId id = depth == 0 ? copy.push_node(NO_NODE, tree.path_of(n), size, size, 0, tree.flags[n])
                                     : copy.push_node(parent, tree.name(n), size, size, 0, tree.flags[n]);
        if (!folder || id == NO_NODE) return false;
        if (folders_only) copy.files[id] = tree.files[n];
        parents.resize(depth + 1);
        parents[depth] = id;
        return true;
    });
    return copy;
}

std::string export_name_part(std::string_view name) {
    std::string out;
    for (std::size_t at = 0; at < name.size();) {
        const Utf8Char c = decode_utf8(name, at);
        if (c.valid && is_alphabetic_or_numeric(c.code)) out += name.substr(at, c.len);
        else out += '_';
        at += c.len;
    }
    const std::size_t first = out.find_first_not_of('_');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of('_') - first + 1);
}

std::string export_file_name(std::string_view node_name, bool folders_only, std::string_view timestamp) {
    std::string name = "ombrel-disk-";
    name += export_name_part(node_name);
    name += folders_only ? "-folders-" : "-items-";
    name += timestamp;
    name += ".csv";
    return name;
}

CsvWords csv_words() {
    return {std::string(tr("路徑,類型,大小(bytes),檔案數")), std::string(tr("檔案")), std::string(tr("資料夾"))};
}

namespace {

void put_number(BufferedWriter& out, std::uint64_t v) {
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(v));
    out.append(std::string_view(digits, static_cast<std::size_t>(n)));
}

}  // namespace

std::expected<CsvExported, std::string> write_folder_csv(FileTree copy, const std::string& path, bool folders_only,
                                                         const CsvWords& words) {
    if (!folders_only) copy.aggregate();
    const ChildIndex index = ChildIndex::build(copy);
    OwnedFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) return std::unexpected(std::string(std::strerror(errno)));
    // The first failed write ends the export.
    BufferedWriter out(fd.get());
    out.append("\xEF\xBB\xBF");
    out.append(words.header);
    out.append("\r\n");
    std::uint64_t rows = 0;
    if (copy.node_count() > 0) {
        walk_live(copy, 0, std::string(copy.name(0)), IndexOrder{index}, PlainName{},
                  [&](NodeId n, std::uint32_t, std::string_view path) {
            const bool folder = copy.is_dir(n);
            if (folder || !folders_only) {
                out.append('"');
                for (const char c : path) {
                    if (c == '"') out.append('"');
                    out.append(c);
                }
                out.append("\",");
                out.append(folder ? words.folder : words.file);
                out.append(',');
                put_number(out, copy.size[n]);
                out.append(',');
                put_number(out, folder ? copy.files[n] : 1);
                out.append("\r\n");
                ++rows;
            }
            return folder && !out.failed();
        });
    }
    if (auto written = out.finish(); !written) return std::unexpected(written.error());
    if (auto closed = close_fd(std::move(fd)); !closed) return std::unexpected(std::string(std::strerror(closed.error())));
    return CsvExported{rows, path};
}
