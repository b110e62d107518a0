#include "model/file_types.h"

#include <algorithm>
#include <unordered_map>

#include "model/tree_walk.h"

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
    const auto count_live = [&](NodeId n) {
        if (!(tree.flags[n] & NODE_HARDLINK) && !tree.is_dir(n)) count_file(n);
    };
    const std::uint64_t below = tree.is_dir(node) ? std::uint64_t{tree.files[node]} + tree.folders[node] : 0;
    if (below * 8 >= tree.node_count() - node) {
        // A large part of the tree: one pass in id order reads the arrays
        // front to back instead of hopping through the size-sorted index.
        for_each_live_node(tree, node, count_live);
    } else {
        walk_live(tree, node, {}, IndexOrder{index}, NoPath{}, [&](NodeId n, std::uint32_t, std::string_view) {
            count_live(n);
            return tree.is_dir(n);
        });
    }
    std::vector<ExtStat> out = std::move(totals.stats);
    std::stable_sort(out.begin(), out.end(), [](const ExtStat& a, const ExtStat& b) { return a.bytes > b.bytes; });
    return out;
}

void subtract_types(std::vector<ExtStat>& stats, const std::vector<ExtStat>& gone) {
    std::unordered_map<std::string_view, const ExtStat*> less;
    for (const ExtStat& g : gone) less.emplace(g.extension, &g);
    for (ExtStat& s : stats)
        if (const auto it = less.find(s.extension); it != less.end()) {
            s.bytes -= std::min(s.bytes, it->second->bytes);
            s.files -= std::min(s.files, it->second->files);
        }
    std::erase_if(stats, [](const ExtStat& s) { return s.files == 0; });
    std::stable_sort(stats.begin(), stats.end(), [](const ExtStat& a, const ExtStat& b) { return a.bytes > b.bytes; });
}
