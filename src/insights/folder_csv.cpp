/*
 * Copies a scanned subtree, names the export file and writes the subtree as CSV rows. copy_subtree
 * walks the live nodes in index order and rebuilds them in a new FileTree, keeping a stack of the
 * copy's folder ids by depth. export_file_name builds a name from the node's last path component
 * and keeps it within NAME_MAX. write_folder_csv takes that copy by value, aggregates it unless it
 * is folders-only, and walks it again to emit one CSV line per row. It deletes the new file if a
 * write or the close fails.
 */
#include "insights/folder_csv.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "model/tree_walk.h"
#include "platform/fd.h"
#include "text/char_class.h"
#include "text/csv.h"
#include "text/messages.h"
#include "text/utf8.h"

FileTree copy_subtree(const FileTree& tree, const ChildIndex& index, NodeId node, bool folders_only) {
    FileTree copy;
    // An out-of-range or deleted node gives an empty tree, and write_folder_csv then writes only
    // the header.
    if (node >= tree.node_count() || tree.is_deleted(node)) return copy;
    // The copy's id of each open folder, by depth: parents come before their
    // children, as the tree requires.
    std::vector<NodeId> parents;
    walk_live(tree, node, {}, IndexOrder{index}, NoPath{}, [&](NodeId n, std::uint32_t depth, std::string_view) {
        const bool folder = tree.is_dir(n);
        if (folders_only && !folder) return false;
        // A folders-only copy keeps each folder's total from the source. A full copy starts
        // folders at 0, so write_folder_csv's aggregate() does not count a total twice.
        const std::uint64_t size = folders_only ? tree.size[n] : folder ? 0 : tree.size[n];
        const NodeId parent = depth == 0 ? NO_NODE : parents[depth - 1];
        // Only the top node carries the full path, so the walk's path in write_folder_csv starts
        // from it and each row below adds a name.
        const NodeId id = depth == 0 ? copy.push_node(NO_NODE, tree.path_of(n), size, size, 0, tree.flags[n])
                                     : copy.push_node(parent, tree.name(n), size, size, 0, tree.flags[n]);
        // Files, and nodes push_node gives no id for, are not entered, so nothing is ever placed
        // under a missing parent.
        if (!folder || id == NO_NODE) return false;
        if (folders_only) copy.files[id] = tree.files[n];
        // Resizing drops the ids of branches already left. For example, after /a/b/c (depth 2),
        // reaching /a/d at depth 1 cuts the stack to two entries before d's id is stored.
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
        // For example, "My Photos (2)" becomes "My_Photos__2_" here and "My_Photos__2" after the
        // trim below.
        if (c.valid && is_alphabetic_or_numeric(c.code)) out += name.substr(at, c.len);
        else out += '_';
        at += c.len;
    }
    const std::size_t first = out.find_first_not_of('_');
    if (first == std::string::npos) return {};
    // When first is found, find_last_not_of is found too, so the length is at least 1.
    return out.substr(first, out.find_last_not_of('_') - first + 1);
}

namespace {

// "/home/ana/" gives "ana"; a path of slashes alone gives nothing.
std::string_view last_component(std::string_view path) {
    // Trailing slashes are skipped first, so "a/b//" still gives "b".
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return {};
    const std::size_t slash = path.rfind('/', end);
    const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    return path.substr(begin, end + 1 - begin);
}

}  // namespace

std::string export_file_name(std::string_view node_name, bool folders_only, std::string_view timestamp) {
    constexpr std::string_view HEAD = "ombrel-disk-";
    const std::string_view last = last_component(node_name);
    // Only a path of slashes alone gives an empty last component, which is named "root".
    std::string part = last.empty() ? std::string("root") : export_name_part(last);
    std::string tail = folders_only ? "-folders-" : "-items-";
    tail += timestamp;
    tail += ".csv";
    const std::size_t fixed = HEAD.size() + tail.size() + FREE_NAME_COUNTER_BYTES;
    // When the fixed parts alone reach NAME_MAX, room is 0 and the name part is dropped entirely.
    const std::size_t room = fixed < NAME_MAX ? NAME_MAX - fixed : 0;
    if (part.size() > room) {
        part = std::string(utf8_prefix(part, room));
        // The cut may leave a "_" at the end, which a whole name never has.
        while (part.ends_with('_')) part.pop_back();
    }
    return std::string(HEAD) + part + tail;
}

CsvWords csv_words() {
    return {std::string(tr("路徑,類型,大小(bytes),檔案數")), std::string(tr("檔案")), std::string(tr("資料夾"))};
}

namespace {

void put_number(std::string& out, std::uint64_t v) {
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(v));
    out.append(digits, static_cast<std::size_t>(n));
}

}  // namespace

std::expected<CsvExported, std::string> write_folder_csv(FileTree copy, const std::string& folder,
                                                         std::string_view file_name, bool folders_only,
                                                         const CsvWords& words) {
    // The index is built after aggregation, so folder order reflects the totals just computed.
    if (!folders_only) copy.aggregate();
    const ChildIndex index = ChildIndex::build(copy);
    auto file = create_free_file(folder, file_name);
    if (!file) return std::unexpected(std::string(std::strerror(file.error())));
    // The first failed write ends the export.
    BufferedWriter out(file->fd.get());
    out.append("\xEF\xBB\xBF");
    out.append(words.header);
    out.append("\r\n");
    std::uint64_t rows = 0;
    // An empty copy gets a file with the header alone and 0 rows.
    if (copy.node_count() > 0) {
        std::string line;
        walk_live(copy, 0, std::string(copy.name(0)), IndexOrder{index}, PlainName{},
                  [&](NodeId n, std::uint32_t, std::string_view path) {
            const bool is_folder = copy.is_dir(n);
            if (is_folder || !folders_only) {
                line.clear();
                append_csv_field(line, path);
                line += ',';
                line += is_folder ? words.folder : words.file;
                line += ',';
                put_number(line, copy.size[n]);
                line += ',';
                put_number(line, is_folder ? copy.files[n] : 1);
                line += "\r\n";
                out.append(line);
                ++rows;
            }
            // Files are not entered, and after the first failed write no folder is entered either,
            // so the walk stops adding rows soon after a failure.
            return is_folder && !out.failed();
        });
    }
    auto written = out.finish();
    auto closed = close_fd(std::move(file->fd));
    // The close is checked too, because a failed close can mean data never reached the file. A
    // write error takes precedence in the returned text.
    if (!written || !closed) {
        // Created just now, so ours: a cut-off export must not pass for a whole one.
        unlink(file->path.c_str());
        return std::unexpected(!written ? written.error() : std::string(std::strerror(closed.error())));
    }
    return CsvExported{rows, std::move(file->path)};
}
