// The change overlay's cost on a large scan:
//   overlay-bench [NODES] [ROWS] [RUNS] [scattered|walk]
// Builds a synthetic tree of NODES nodes (default 10,000,000; a twelfth of
// them folders; each node's folder picked at random, so siblings lie far
// apart in id order, or with "walk" numbered as a scan numbers it, every
// folder's children together) and ROWS comparison rows (default 1,000,000):
// half modified files, a quarter added files (both existing nodes), a quarter
// removed files, half of those in folders that still exist and half in
// folders that are gone.
// Times change_overlay RUNS times (default 3) and prints the median and the
// fastest in wall and CPU time, the overlay's memory per node and the peak
// memory the call added on top of the tree and the rows. For reference, the
// same run times one pass over the tree's parent and flag columns.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "insights/change_overlay.h"
#include "model/child_index.h"
#include "model/file_tree.h"

namespace {

const char* const FOLDERS[] = {"src", "node_modules", "Photos 2021", "Documents", "build", ".git", "objects",
                               "lib", "Downloads", "Музыка", "写真", "Projets", "test", "assets", "cache"};
const char* const EXTS[] = {".jpg", ".png", ".mp4", ".pdf", ".docx", ".txt", ".js", ".json", ".py", ".cpp"};

FileTree synthetic(std::size_t nodes) {
    std::mt19937_64 rng(42);
    FileTree t;
    t.push_node(NO_NODE, "/home/bench", 0, 0, 0, NODE_DIR);
    std::vector<NodeId> folders{0};
    std::lognormal_distribution<double> size_of(9.0, 3.0);
    std::string name;
    for (std::uint64_t i = 0; t.node_count() < nodes; ++i) {
        // Recent folders are filled more, so some branches run deep.
        const std::size_t pick = rng() % 3 == 0 ? folders.size() - 1 - rng() % std::min<std::size_t>(folders.size(), 8)
                                                : rng() % folders.size();
        const NodeId parent = folders[pick];
        name.clear();
        if (rng() % 12 == 0) {
            name += FOLDERS[rng() % std::size(FOLDERS)];
            name += ' ';
            name += std::to_string(i);
            folders.push_back(t.push_node(parent, name, 0, 0, 1700000000, NODE_DIR));
        } else {
            name += "file_";
            name += std::to_string(i);
            name += EXTS[rng() % std::size(EXTS)];
            const auto size = static_cast<std::uint64_t>(std::min(size_of(rng), 1e12));
            t.push_node(parent, name, size, (size + 4095) / 4096 * 4096, 1600000000, 0);
        }
    }
    t.aggregate();
    return t;
}

// The same tree numbered as a scan numbers it: every folder's children
// together, folders taken in the order they were found.
FileTree in_walk_order(const FileTree& scattered) {
    const ChildIndex index = ChildIndex::build(scattered);
    FileTree t;
    t.push_node(NO_NODE, scattered.name(0), 0, 0, 0, NODE_DIR);
    std::vector<std::pair<NodeId, NodeId>> queue{{0, 0}};  // (old id, new id)
    for (std::size_t q = 0; q < queue.size(); ++q) {
        const auto [from, to] = queue[q];
        for (const NodeId c : index.children_of(from)) {
            const NodeId n = t.push_node(to, scattered.name(c), scattered.size[c], scattered.allocated[c],
                                         scattered.modified[c], scattered.flags[c]);
            if (scattered.is_dir(c)) queue.emplace_back(c, n);
        }
    }
    t.aggregate();
    return t;
}

std::string relative(const FileTree& t, NodeId n) { return t.path_of(n).substr(t.name(0).size() + 1); }

std::vector<DiffRow> synthetic_rows(const FileTree& t, std::size_t count) {
    std::mt19937_64 rng(7);
    std::vector<NodeId> files, folders;
    for (NodeId n = 1; n < t.node_count(); ++n) (t.is_dir(n) ? folders : files).push_back(n);
    std::shuffle(files.begin(), files.end(), rng);
    std::vector<DiffRow> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        DiffRow r;
        if (i % 4 < 2) {
            const NodeId n = files[i];
            r.path = relative(t, n);
            r.change = Change::Modified;
            r.before = t.size[n] / 2;
            r.after = t.size[n];
        } else if (i % 4 == 2) {
            const NodeId n = files[i];
            r.path = relative(t, n);
            r.change = Change::Added;
            r.after = t.size[n];
        } else {
            r.path = relative(t, folders[rng() % folders.size()]);
            if (i % 8 == 7) r.path += "/vanished " + std::to_string(i % 5000) + "/old";
            r.path += "/gone_" + std::to_string(i) + ".log";
            r.change = Change::Removed;
            r.before = rng() % 1000000;
        }
        r.delta = static_cast<__int128>(r.after) - static_cast<__int128>(r.before);
        rows.push_back(std::move(r));
    }
    // In the comparison's order: largest change first, so neighbours share no path.
    std::stable_sort(rows.begin(), rows.end(), [](const DiffRow& a, const DiffRow& b) {
        return (a.delta < 0 ? -a.delta : a.delta) > (b.delta < 0 ? -b.delta : b.delta);
    });
    return rows;
}


// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
long status_kb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// Sets the peak to the current size, so the next peak is the call's own.
bool reset_peak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}


}  // namespace

int main(int argc, char** argv) {
    const std::size_t nodes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
    const std::size_t row_count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1'000'000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    const bool walk_order = argc > 4 && std::string(argv[4]) == "walk";
    const auto built = std::chrono::steady_clock::now();
    const FileTree t = walk_order ? in_walk_order(synthetic(nodes)) : synthetic(nodes);
    const ChildIndex index = ChildIndex::build(t);
    const std::vector<DiffRow> rows = synthetic_rows(t, std::min(row_count, t.node_count() / 2));
    std::printf("%zu nodes in %s order, %zu rows, built in %.1f s, %d runs\n", t.node_count(),
                walk_order ? "a scan's" : "scattered", rows.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - built).count(), runs);

    {
        const auto start = std::chrono::steady_clock::now();
        std::size_t dirs = 0;
        for (std::size_t n = 1; n < t.node_count(); ++n) dirs += (t.flags[n] & NODE_DIR) && t.parent[n] < n;
        std::printf("reference: one pass over parent and flags   wall %7.1f ms  (%zu folders)\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), dirs);
    }
    std::vector<double> wall, cpu;
    std::uint64_t memory = 0;
    long peak_kb = -1;
    std::size_t changed = 0;
    for (int r = 0; r < runs; ++r) {
        const bool peak_ok = reset_peak();
        const long before_kb = status_kb("VmRSS");
        JobProgress progress;
        const double c0 = process_cpu_ms();
        const auto start = std::chrono::steady_clock::now();
        auto overlay = change_overlay(t, index, rows, progress);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(process_cpu_ms() - c0);
        if (!overlay) {
            std::fprintf(stderr, "overlay-bench: %s\n", overlay.error().c_str());
            return 1;
        }
        if (peak_ok) peak_kb = std::max(peak_kb, status_kb("VmHWM") - before_kb);
        memory = overlay->memory_bytes();
        changed = overlay->changed_folders.size();
    }
    std::printf("change_overlay  wall median %7.1f ms, fastest %7.1f ms; cpu median %7.1f ms  (%zu changed folders)\n",
                median(wall), *std::min_element(wall.begin(), wall.end()), median(cpu), changed);
    std::printf("overlay memory  %.2f bytes per node; peak added during the call %.2f bytes per node\n",
                static_cast<double>(memory) / static_cast<double>(t.node_count()),
                peak_kb < 0 ? -1.0 : static_cast<double>(peak_kb) * 1024 / static_cast<double>(t.node_count()));
    return 0;
}
