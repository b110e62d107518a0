#include "model/file_types.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "model/id_chunks.h"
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

// What no type counts: a folder, a deleted item, a further name of a file
// counted elsewhere, and an entry the scan left out unread (its size is not
// known, so a type would count a file it holds no bytes of).
constexpr std::uint8_t NOT_A_TYPED_FILE = NODE_DIR | NODE_DELETED | NODE_HARDLINK | NODE_EXCLUDED;

// Type totals of one chunk of ids, in the order each type first appears.
// Extensions of up to 7 bytes (nearly all) are looked up by a number made
// of their bytes and length; longer ones by their text.
struct TypePart {
    std::vector<ExtStat> stats;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> short_slots;  // open addressing, key 0 = free
    std::unordered_map<std::string, std::uint32_t> long_slots;
    std::size_t used = 0;

    std::size_t slot_for(std::string_view ext) {
        if (ext.size() > 7) {
            auto [it, fresh] = long_slots.try_emplace(std::string(ext), static_cast<std::uint32_t>(stats.size()));
            if (fresh) stats.push_back({std::string(ext), 0, 0});
            return it->second;
        }
        std::uint64_t key = std::uint64_t{ext.size() + 1} << 56;  // never 0
        for (std::size_t i = 0; i < ext.size(); ++i) key |= std::uint64_t{static_cast<unsigned char>(ext[i])} << (8 * i);
        if (2 * (used + 1) > short_slots.size()) grow();
        const std::size_t mask = short_slots.size() - 1;
        for (std::size_t i = mix(key) & mask;; i = (i + 1) & mask) {
            auto& s = short_slots[i];
            if (s.first == key) return s.second;
            if (s.first == 0) {
                s = {key, static_cast<std::uint32_t>(stats.size())};
                ++used;
                stats.push_back({std::string(ext), 0, 0});
                return s.second;
            }
        }
    }

private:
    static std::size_t mix(std::uint64_t key) { return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32); }
    void grow() {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> old(std::max<std::size_t>(64, short_slots.size() * 2));
        old.swap(short_slots);
        const std::size_t mask = short_slots.size() - 1;
        for (const auto& s : old) {
            if (s.first == 0) continue;
            std::size_t i = mix(s.first) & mask;
            while (short_slots[i].first != 0) i = (i + 1) & mask;
            short_slots[i] = s;
        }
    }
};

// Counts one file into `part`; `last` is the slot of the file counted before,
// as names of one folder mostly share their type.
void count_file(const FileTree& tree, NodeId n, TypePart& part, std::size_t& last, char (&buf)[32],
                std::string& spill) {
    const std::string_view ext = extension_into(tree.name(n), buf, spill);
    if (last == static_cast<std::size_t>(-1) || ext != part.stats[last].extension) last = part.slot_for(ext);
    ExtStat& stat = part.stats[last];
    stat.bytes += tree.size[n];
    stat.allocated += tree.allocated[n];
    ++stat.files;
}

}  // namespace

std::vector<ExtStat> extension_stats_by_ids(const FileTree& tree, NodeId node) {
    const std::size_t count = tree.node_count();
    if (node >= count || tree.is_deleted(node)) return {};
    const std::vector<std::uint8_t> inside = live_mask(tree, node);
    // Chunks of ids on every core, merged in id order: types appear in the
    // order of their first file, so equal totals keep it.
    auto parts = by_chunks<TypePart>(std::size_t{node} + 1, count, std::size_t{1} << 18,
                                     [&](NodeId first, NodeId end, TypePart& part) {
                                         char buf[32];
                                         std::string spill;
                                         std::size_t last = static_cast<std::size_t>(-1);
                                         for (NodeId n = first; n < end; ++n) {
                                             if (tree.flags[n] & NOT_A_TYPED_FILE) continue;
                                             if (!inside.empty() && !inside[n - node]) continue;
                                             count_file(tree, n, part, last, buf, spill);
                                         }
                                     });
    std::vector<ExtStat> out;
    std::unordered_map<std::string, std::size_t> slot;
    const auto add = [&](ExtStat&& s) {
        auto [it, fresh] = slot.try_emplace(s.extension, out.size());
        if (fresh) {
            out.push_back(std::move(s));
        } else {
            out[it->second].bytes += s.bytes;
            out[it->second].files += s.files;
            out[it->second].allocated += s.allocated;
        }
    };
    // The node comes first in id order; it counts when it is a file.
    if (!(tree.flags[node] & NOT_A_TYPED_FILE)) {
        char buf[32];
        std::string spill;
        add({std::string(extension_into(tree.name(node), buf, spill)), tree.size[node], 1, tree.allocated[node]});
    }
    for (TypePart& part : parts)
        for (ExtStat& s : part.stats) add(std::move(s));
    largest_first(out);
    return out;
}

std::vector<ExtStat> extension_stats(const FileTree& tree, const ChildIndex& index, NodeId node) {
    const std::uint64_t below = tree.is_dir(node) ? std::uint64_t{tree.files[node]} + tree.folders[node] : 0;
    // A large part of the tree: passes in id order read the arrays front to
    // back instead of hopping through the size-sorted index.
    if (below * 8 >= tree.node_count() - node) return extension_stats_by_ids(tree, node);
    TypePart part;
    std::size_t last = static_cast<std::size_t>(-1);
    char buf[32];
    std::string spill;
    walk_live(tree, node, {}, IndexOrder{index}, NoPath{}, [&](NodeId n, std::uint32_t, std::string_view) {
        if (!(tree.flags[n] & NOT_A_TYPED_FILE)) count_file(tree, n, part, last, buf, spill);
        return tree.is_dir(n);
    });
    largest_first(part.stats);
    return std::move(part.stats);
}

void subtract_types(std::vector<ExtStat>& stats, const std::vector<ExtStat>& gone, Measure measure) {
    std::unordered_map<std::string_view, const ExtStat*> less;
    for (const ExtStat& g : gone) less.emplace(g.extension, &g);
    for (ExtStat& s : stats)
        if (const auto it = less.find(s.extension); it != less.end()) {
            s.bytes -= std::min(s.bytes, it->second->bytes);
            s.files -= std::min(s.files, it->second->files);
            s.allocated -= std::min(s.allocated, it->second->allocated);
        }
    std::erase_if(stats, [](const ExtStat& s) { return s.files == 0; });
    largest_first(stats, measure);
}

void add_types(std::vector<ExtStat>& stats, const std::vector<ExtStat>& more, Measure measure) {
    // The keys view the strings in place: no reallocation may move them.
    stats.reserve(stats.size() + more.size());
    std::unordered_map<std::string_view, std::size_t> at;
    for (std::size_t i = 0; i < stats.size(); ++i) at.emplace(stats[i].extension, i);
    for (const ExtStat& m : more) {
        if (m.files == 0) continue;
        if (const auto it = at.find(m.extension); it != at.end()) {
            stats[it->second].bytes += m.bytes;
            stats[it->second].files += m.files;
            stats[it->second].allocated += m.allocated;
        } else {
            stats.push_back(m);
            at.emplace(stats.back().extension, stats.size() - 1);
        }
    }
    largest_first(stats, measure);
}

void largest_first(std::vector<ExtStat>& stats, Measure measure) {
    std::stable_sort(stats.begin(), stats.end(),
                     [measure](const ExtStat& a, const ExtStat& b) { return measured(a, measure) > measured(b, measure); });
}
