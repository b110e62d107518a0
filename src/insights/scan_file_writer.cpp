#include "insights/scan_file_writer.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <tuple>
#include <vector>

namespace {

// Format 1.2: the first with the link count, which lets a reader tell how many
// names of a file lie outside what it was given.
constexpr std::string_view FORMAT_HEADER = "[1,2,";

// What a reader needs of one name of a multiply linked file.
struct LinkedInfo {
    NodeId node;
    std::uint32_t names;  // live names of the file in the tree
    std::uint64_t device;
    std::uint64_t inode;
};

bool below_deleted(const FileTree& tree, NodeId node) {
    for (NodeId n = node; n != NO_NODE; n = tree.parent[n])
        if (tree.is_deleted(n)) return true;
    return false;
}

// The live linked names, by node, each with the number of live names its file
// has in the tree: a name moved to the trash is no longer one of them.
std::vector<LinkedInfo> linked_infos(const FileTree& tree) {
    std::vector<LinkedInfo> infos;
    infos.reserve(tree.linked_names.size());
    for (const LinkedName& l : tree.linked_names)
        if (l.node < tree.node_count() && !below_deleted(tree, l.node)) infos.push_back({l.node, 0, l.device, l.inode});
    const auto by_file = [](const LinkedInfo& a, const LinkedInfo& b) {
        return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    };
    std::sort(infos.begin(), infos.end(), by_file);
    for (std::size_t first = 0; first < infos.size();) {
        std::size_t last = first + 1;
        while (last < infos.size() && !by_file(infos[first], infos[last])) ++last;
        for (std::size_t i = first; i < last; ++i) infos[i].names = static_cast<std::uint32_t>(last - first);
        first = last;
    }
    std::sort(infos.begin(), infos.end(), [](const LinkedInfo& a, const LinkedInfo& b) { return a.node < b.node; });
    return infos;
}

const LinkedInfo* find_linked(const std::vector<LinkedInfo>& infos, NodeId node) {
    const auto it = std::lower_bound(infos.begin(), infos.end(), node,
                                     [](const LinkedInfo& info, NodeId n) { return info.node < n; });
    return it != infos.end() && it->node == node ? &*it : nullptr;
}

void append_number(std::string& out, std::uint64_t value) {
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

void append_field(std::string& out, std::string_view key, std::uint64_t value) {
    out += ",\"";
    out += key;
    out += "\":";
    append_number(out, value);
}

// A folder's own blocks: its total on disk less what its children count
// (a further name of a file counts nothing; a deleted child is 0 already).
std::uint64_t own_allocated(const FileTree& tree, const ChildIndex& index, NodeId folder) {
    std::uint64_t below = 0;
    for (const NodeId c : index.children_of(folder))
        if (!(tree.flags[c] & NODE_HARDLINK)) below += tree.allocated[c];
    return tree.allocated[folder] - std::min(below, tree.allocated[folder]);
}

void append_info(std::string& out, const FileTree& tree, const ChildIndex& index, NodeId node, std::string_view name,
                 const std::vector<LinkedInfo>& infos) {
    const std::uint8_t flags = tree.flags[node];
    out += "{\"name\":";
    append_scan_file_name(out, name);
    // A folder's apparent size is left out (0): readers total its files.
    // Its disk usage is its own blocks, which readers add to its contents'.
    if (flags & NODE_DIR) {
        if (const std::uint64_t own = own_allocated(tree, index, node); own != 0) append_field(out, "dsize", own);
    } else {
        if (tree.size[node] != 0) append_field(out, "asize", tree.size[node]);
        if (tree.allocated[node] != 0) append_field(out, "dsize", tree.allocated[node]);
        if (const LinkedInfo* link = find_linked(infos, node)) {
            append_field(out, "dev", link->device);
            append_field(out, "ino", link->inode);
            out += ",\"hlnkc\":true";
            // At least 2: the file has other names even when the tree holds one.
            append_field(out, "nlink", std::max<std::uint32_t>(link->names, 2));
        }
    }
    if (flags & NODE_UNREADABLE) out += ",\"read_error\":true";
    if (flags & NODE_EXCLUDED) out += (flags & NODE_OTHER_MOUNT) ? ",\"excluded\":\"otherfs\"" : ",\"excluded\":\"pattern\"";
    // Folders carry the newest time below them: what the tree keeps.
    if (tree.modified[node] != 0) append_field(out, "mtime", tree.modified[node]);
    // Kept only when the scan was asked to (the tool does for its exports).
    if (tree.has_owners() && node < tree.uid.size()) {
        append_field(out, "uid", tree.uid[node]);
        append_field(out, "gid", tree.gid[node]);
        append_field(out, "mode", tree.mode[node]);
    }
    out += '}';
}

void append_meta(std::string& out, const ScanFileMeta& meta) {
    out += "{\"progname\":";
    append_scan_file_name(out, SCAN_FILE_PROGRAM);
    out += ",\"progver\":";
    append_scan_file_name(out, meta.version);
    out += ",\"timestamp\":";
    if (meta.timestamp < 0) out += '-';
    append_number(out, meta.timestamp < 0 ? 0 - static_cast<std::uint64_t>(meta.timestamp)
                                          : static_cast<std::uint64_t>(meta.timestamp));
    out += '}';
}

// An excluded folder was never read: like a file, it has no contents to list.
bool opens_array(const FileTree& tree, NodeId node) {
    return (tree.flags[node] & (NODE_DIR | NODE_EXCLUDED)) == NODE_DIR;
}

}  // namespace

void append_scan_file_name(std::string& out, std::string_view name) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\u00";
                    out += HEX[c >> 4];
                    out += HEX[c & 15];
                } else {
                    // Bytes of 0x80 and up go as they are, valid UTF-8 or not,
                    // so the name reads back as the same bytes.
                    out += ch;
                }
        }
    }
    out += '"';
}

void write_scan_file(const FileTree& tree, const ChildIndex& index, const ScanFileMeta& meta, OutStream& out) {
    std::string text(FORMAT_HEADER);
    append_meta(text, meta);
    text += ",\n";
    if (tree.node_count() == 0) {
        text += "[{\"name\":";
        append_scan_file_name(text, meta.root_name);
        text += "}]]\n";
        stream_write(out, text);
        return;
    }
    const std::vector<LinkedInfo> infos = linked_infos(tree);
    // The folders open from the root down to the one being written, each with
    // its next child: the walk's only state.
    struct Open {
        NodeId node;
        std::size_t next;
    };
    std::vector<Open> open;
    text += '[';
    append_info(text, tree, index, 0, meta.root_name.empty() ? tree.name(0) : std::string_view(meta.root_name), infos);
    open.push_back({0, 0});
    while (!open.empty() && !stream_failed(out)) {
        // Flushed by the node, so the text never grows past one entry.
        stream_write(out, text);
        text.clear();
        Open& top = open.back();
        const std::span<const NodeId> kids = index.children_of(top.node);
        if (top.next == kids.size()) {
            text += ']';
            open.pop_back();
            continue;
        }
        const NodeId child = kids[top.next++];
        if (tree.is_deleted(child)) continue;
        text += ",\n";
        if (opens_array(tree, child)) {
            text += '[';
            append_info(text, tree, index, child, tree.name(child), infos);
            open.push_back({child, 0});
        } else {
            append_info(text, tree, index, child, tree.name(child), infos);
        }
    }
    text += "]\n";
    stream_write(out, text);
}
