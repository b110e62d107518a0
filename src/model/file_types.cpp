#include "model/file_types.h"

#include <algorithm>
#include <unordered_map>

std::string extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string_view ext = name.substr(dot + 1);
    if (std::all_of(ext.begin(), ext.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};  // also ""
    std::string out(ext);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

// The extension of a name written lower-case into `buf`, as extension_of,
// without allocating; longer than the buffer falls back to extension_of.
std::string_view extension_into(std::string_view name, char (&buf)[32], std::string& spill) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string_view ext = name.substr(dot + 1);
    bool digits = true;
    for (const char c : ext) digits &= c >= '0' && c <= '9';
    if (digits) return {};
    if (ext.size() > sizeof buf) {
        spill = extension_of(name);
        return spill;
    }
    for (std::size_t i = 0; i < ext.size(); ++i) {
        const char c = ext[i];
        buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return {buf, ext.size()};
}

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct ExtTotals {
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> slot;
    std::vector<ExtStat> stats;
    std::string last;  // names of one folder mostly share their type
    std::size_t last_slot = 0;
    bool has_last = false;

    void add(std::string_view ext, std::uint64_t bytes) {
        if (!has_last || ext != last) {
            auto it = slot.find(ext);
            if (it == slot.end()) {
                it = slot.emplace(std::string(ext), stats.size()).first;
                stats.push_back({std::string(ext), 0, 0});
            }
            last.assign(ext);
            last_slot = it->second;
            has_last = true;
        }
        stats[last_slot].bytes += bytes;
        ++stats[last_slot].files;
    }
};

}  // namespace

std::vector<ExtStat> extension_stats(const FileTree& tree, const ChildIndex& index, NodeId node) {
    ExtTotals totals;
    char buf[32];
    std::string spill;
    auto count_file = [&](NodeId n) { totals.add(extension_into(tree.name(n), buf, spill), tree.size[n]); };
    const std::size_t count = tree.node_count();
    const std::uint64_t below = tree.is_dir(node) ? std::uint64_t{tree.files[node]} + tree.folders[node] : 0;
    if (below * 8 >= count - node) {
        // A large part of the tree: one pass in id order reads the arrays
        // front to back (a parent's id is below its children's), instead of
        // hopping through the size-sorted index.
        std::vector<std::uint8_t> inside(count - node, 0);
        for (std::size_t n = node; n < count; ++n) {
            const NodeId p = tree.parent[n];
            const bool in = n == node || (p != NO_NODE && p >= node && inside[p - node]);
            if (!in || (tree.flags[n] & (NODE_DELETED | NODE_HARDLINK))) continue;
            inside[n - node] = 1;
            if (!tree.is_dir(static_cast<NodeId>(n))) count_file(static_cast<NodeId>(n));
        }
    } else {
        std::vector<NodeId> stack{node};
        while (!stack.empty()) {
            const NodeId n = stack.back();
            stack.pop_back();
            if (tree.flags[n] & (NODE_DELETED | NODE_HARDLINK)) continue;
            if (tree.is_dir(n)) {
                for (const NodeId c : index.children_of(n)) stack.push_back(c);
                continue;
            }
            count_file(n);
        }
    }
    std::vector<ExtStat> out = std::move(totals.stats);
    std::stable_sort(out.begin(), out.end(), [](const ExtStat& a, const ExtStat& b) { return a.bytes > b.bytes; });
    return out;
}
