// What refreshing one folder of a large scan costs:
//   graft-bench [NODES] [FILES] [RUNS]
// Builds a tree of NODES nodes in memory (default 10,000,000) whose root is a
// real temporary folder, and in it a real folder of FILES files (default
// 10,000) that the tree holds among its first ids, so that grafting it moves
// every other folder's children in the index: the worst place for it. The
// tree knows nine tenths of the files, so the first graft grows the folder
// (its index group moves everything after it); the later ones replace it
// with as many. Then,
// RUNS times (default 5), reads that folder again as the refresh task does
// (the walk, and finishing its subtree: wall time on that thread) and grafts it
// into the view as the task's end does on the UI thread (CPU time: the old
// subtree out, the fresh one in, every ancestor's totals and newest time, the
// index, and every panel following: rows, type table, legend). Medians.

#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "app/scan_view.h"
#include "model/file_lists.h"
#include "scanner/scan_driver.h"

namespace {




const char* const EXTS[] = {".txt", ".jpg", ".mp4", ".log", "", ".tar.gz"};

// The real folder's files: the names the tree holds for it, small sizes.
void make_folder(const std::string& path, std::size_t files) {
    std::filesystem::create_directory(path);
    for (std::size_t i = 0; i < files; ++i) {
        const std::string name = path + "/file" + std::to_string(i) + EXTS[i % 6];
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(1000 + i % 7777)) != 0) {
            std::perror(name.c_str());
            std::exit(1);
        }
        close(fd);
    }
}

ScanOutcome synthetic_outcome(const std::string& root, std::size_t nodes, std::size_t files) {
    ScanOutcome out;
    FileTree& t = out.tree;
    t.push_node(NO_NODE, root, 0, 0, 0, NODE_DIR);
    const NodeId refreshed = t.push_node(0, "refreshed", 0, 0, 1'700'000'000, NODE_DIR);
    for (std::size_t i = 0; i < files - files / 10; ++i)
        t.push_node(refreshed, "file" + std::to_string(i) + EXTS[i % 6], 1000 + i % 7777, 4096, 1'700'000'000, 0);
    const std::size_t folders = std::max<std::size_t>(1, nodes / 10'000);
    const auto first_folder = static_cast<NodeId>(t.node_count());
    for (std::size_t f = 0; f < folders && t.node_count() < nodes; ++f)
        t.push_node(0, "folder" + std::to_string(f), 0, 0, 1'600'000'000, NODE_DIR);
    for (std::size_t i = 0; t.node_count() < nodes; ++i)
        t.push_node(static_cast<NodeId>(first_folder + i % folders), "item" + std::to_string(i) + EXTS[i % 6],
                    1000 + i % 77777, 4096, 1'600'000'000 + static_cast<std::uint32_t>(i % 1000), 0);
    t.aggregate();
    out.index = ChildIndex::build(t);
    out.index.sort_all_by_size(t);
    out.root_extensions = extension_stats(t, out.index, 0);
    out.options.engine = ScanEngine::Walk;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t nodes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
    const std::size_t files = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10'000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    std::string dir = (std::filesystem::temp_directory_path() / "graft-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    make_folder(dir + "/refreshed", files);

    double start = wall_ms();
    ScanView view = make_scan_view(synthetic_outcome(dir, nodes, files));
    view.types.generation = view.data->generation;
    view.treemap.legend_generation = view.data->generation;
    std::printf("tree of %zu nodes built in %.1f s; the folder read again holds %zu files\n", view.tree().node_count(),
                (wall_ms() - start) / 1e3, files);

    std::vector<double> walks, grafts, graft_walls;
    for (int run = 0; run < runs; ++run) {
        const std::optional<NodeId> folder = find_relative(view.tree(), view.index(), "refreshed");
        JobProgress progress;
        start = wall_ms();
        std::optional<FolderRescan> fresh = rescan_folder(dir, "refreshed", view.options, progress);
        walks.push_back(wall_ms() - start);
        if (!folder || !fresh || fresh->state != ReadAgain::Read || fresh->tree.node_count() != files + 1) {
            std::fprintf(stderr, "graft-bench: the folder was not read\n");
            return 1;
        }
        const double cpu = thread_cpu_ms();
        start = wall_ms();
        if (!graft_folder(view, *folder, *fresh)) {
            std::fprintf(stderr, "graft-bench: no room in the tree\n");
            return 1;
        }
        graft_walls.push_back(wall_ms() - start);
        grafts.push_back(thread_cpu_ms() - cpu);
        // Every panel followed without counting anything afresh.
        if (view.types.generation != view.data->generation || view.treemap.legend_generation != view.data->generation) {
            std::fprintf(stderr, "graft-bench: a panel lost its totals\n");
            return 1;
        }
    }
    std::printf("walk of the folder and finishing its subtree (refresh task): median %.1f ms wall\n", median(walks));
    std::printf("graft and re-totalling on the UI thread: first (the folder grew) %.1f ms CPU, %.1f ms wall; "
                "median %.1f ms CPU, %.1f ms wall; worst %.1f ms CPU\n",
                grafts[0], graft_walls[0], median(grafts), median(graft_walls),
                *std::max_element(grafts.begin(), grafts.end()));
    std::printf("tree now %zu nodes, %zu runs\n", view.tree().node_count(), walks.size());
    std::filesystem::remove_all(dir);
    return 0;
}
