// The flat lists' cost on a large tree, on all cores:
//   lists-bench [NODES] [RUNS] [ONLY]
// Builds a synthetic tree of NODES nodes (default 10,000,000) with names as a
// home folder and a source tree have them (camera files, documents, code,
// packages, a fifth in other scripts), sizes spread over many orders of
// magnitude, then times RUNS times (default 7) each of:
//   - run_search for ASCII substrings (one that matches a twentieth of the
//     names, one that matches none), "*.mp4", a wildcard with "?", "straße",
//     "日本", exact names and "*" (every node, cut to the 100,000 largest);
//   - largest_files;
//   - the type table of the whole scan;
// and prints the median and the fastest run of each, in wall time and in CPU
// time of all threads (on a busy shared machine the wall clock also counts
// waiting for a core). ONLY keeps the measures whose label contains it. Three
// references are measured in the same run: one pass over the name pool for
// the substring's bytes (what any search must at least read), the ASCII
// search on one core, and the type table on one core.

#include <tbb/task_arena.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_clock.h"
#include "model/child_index.h"
#include "model/file_lists.h"
#include "model/name_search.h"
#include "model/file_tree.h"
#include "model/file_types.h"

namespace {

const char* const FOLDERS[] = {"src", "node_modules", "Photos 2021", "Documents", "build", ".git", "objects",
                               "lib", "Downloads", "Музыка", "写真", "Projets", "test", "assets", "cache"};
const char* const EXTS[] = {".jpg", ".JPG", ".png", ".mp4", ".mkv", ".pdf", ".docx", ".txt", ".js", ".json",
                            ".py", ".cpp", ".h", ".o", ".so", ".log", "", ".tar.gz", ".mp3", ".md"};

// Appended piece by piece: g++ 12 warns falsely on some `+` chains (GCC bug
// 105329).
std::string join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (const std::string_view p : parts) out += p;
    return out;
}

std::string file_name(std::mt19937_64& rng, std::uint64_t i) {
    const std::string n = std::to_string(i % 100000);
    const char* ext = EXTS[rng() % std::size(EXTS)];
    switch (rng() % 20) {
        case 0: return join({"IMG_2023", std::to_string(1000 + i % 9000), "_", n, ext});
        case 1: return join({"DSC", n, ext});
        case 2: return join({"VID_2022", n, ext});
        case 3: return join({"Report Q", std::to_string(1 + i % 4), " ", std::to_string(2000 + i % 24), ext});
        case 4: return join({"invoice-", n, ext});
        case 5: return join({"index", ext});
        case 6: return join({"module_", n, ext});
        case 7: return join({"chunk-", std::to_string(i * 2654435761u % 0xFFFFFF), ext});
        case 8: return join({"libfoo.so.", std::to_string(i % 9)});
        case 9: return "__init__.py";
        case 10: return join({"test_", n, "_spec", ext});
        case 11: return join({"Screenshot from 2023-04-", std::to_string(10 + i % 20), " ", n, ext});
        case 12: return join({"a", n});
        case 13: return "README.md";
        case 14: return "package.json";
        case 15: return join({"backup-", n, ext});
        // A tenth in other scripts.
        case 16: return join({"Straße_", n, ext});
        case 17: return join({"日本語ドキュメント_", n, ext});
        case 18: return join({i % 2 ? "фото_" : "Ελληνικά ", n, ext});
        default: return join({i % 2 ? "Café del Mar " : "résumé-", n, ext});
    }
}

struct Bench {
    FileTree tree;
    ChildIndex index;
};

Bench synthetic(std::size_t nodes) {
    std::mt19937_64 rng(42);
    Bench b;
    FileTree& t = b.tree;
    t.push_node(NO_NODE, "/home/bench", 0, 0, 0, NODE_DIR);
    std::vector<NodeId> folders{0};
    std::lognormal_distribution<double> size_of(9.0, 3.0);  // median 8 KB, a long tail
    for (std::uint64_t i = 0; t.node_count() < nodes; ++i) {
        // Recent folders are filled more, so some branches run deep.
        const std::size_t pick = rng() % 3 == 0 ? folders.size() - 1 - rng() % std::min<std::size_t>(folders.size(), 8)
                                                : rng() % folders.size();
        const NodeId parent = folders[pick];
        if (rng() % 12 == 0) {
            std::string name = FOLDERS[rng() % std::size(FOLDERS)];
            if (rng() % 2) {
                name += ' ';
                name += std::to_string(i % 1000);
            }
            folders.push_back(t.push_node(parent, name, 0, 0, 1700000000, NODE_DIR));
        } else {
            const auto size = static_cast<std::uint64_t>(std::min(size_of(rng), 1e12));
            const std::uint8_t flags = rng() % 200 == 0 ? NODE_HARDLINK : 0;
            t.push_node(parent, file_name(rng, i), size, (size + 4095) / 4096 * 4096,
                        1600000000 + static_cast<std::uint32_t>(i % 100000000), flags);
        }
    }
    t.aggregate();
    b.index = ChildIndex::build(t);
    b.index.sort_all_by_size(t);
    return b;
}



// Wall time, and the CPU time of every thread: on a busy shared machine the
// second says what the work costs when the wall clock also counts waiting.
const char* only = nullptr;  // measure only what this names

void measure(const char* what, int runs, const std::function<std::size_t()>& run) {
    if (only != nullptr && std::string_view(what).find(only) == std::string_view::npos) return;
    std::vector<double> wall, cpu;
    std::size_t count = 0;
    for (int r = 0; r < runs; ++r) {
        const double c0 = process_cpu_ms();
        const auto start = std::chrono::steady_clock::now();
        count = run();
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(process_cpu_ms() - c0);
    }
    std::printf("%-34s wall median %7.1f ms, fastest %7.1f ms; cpu median %7.1f ms  (%zu entries)\n", what,
                median(wall), *std::min_element(wall.begin(), wall.end()), median(cpu), count);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t nodes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    if (argc > 3) only = argv[3];
    const auto built = std::chrono::steady_clock::now();
    const Bench b = synthetic(nodes);
    const FileTree& t = b.tree;
    std::printf("%zu nodes, %zu bytes of names, built in %.1f s, %d runs, %d threads\n", t.node_count(),
                t.names.size(), std::chrono::duration<double>(std::chrono::steady_clock::now() - built).count(), runs,
                tbb::this_task_arena::max_concurrency());

    const std::string_view pool = t.name_pool();
    measure("reference: one pass over the names", runs, [&] {
        std::size_t hits = 0;
        for (std::size_t at = pool.find("report"); at != std::string_view::npos; at = pool.find("report", at + 1))
            ++hits;
        return hits;
    });
    measure("search \"report\"", runs, [&] { return run_search(t, "report", false).matched; });
    tbb::task_arena one(1);
    measure("search \"report\", one core", runs, [&] {
        std::size_t n = 0;
        one.execute([&] { n = run_search(t, "report", false).matched; });
        return n;
    });
    measure("search \"*.mp4\"", runs, [&] { return run_search(t, "*.mp4", false).matched; });
    measure("search \"straße\"", runs, [&] { return run_search(t, "straße", false).matched; });
    measure("search \"日本\"", runs, [&] { return run_search(t, "日本", false).matched; });
    measure("search \"IMG_2023?0*\"", runs, [&] { return run_search(t, "IMG_2023?0*", false).matched; });
    measure("search exact \"nothing.json\"", runs, [&] { return run_search(t, "nothing.json", true).matched; });
    measure("search \"nothing\"", runs, [&] { return run_search(t, "nothing", false).matched; });
    measure("search exact \"package.json\"", runs, [&] { return run_search(t, "package.json", true).matched; });
    measure("search \"*\" (cut to 100,000)", runs, [&] { return run_search(t, "*", false).matched; });
    measure("largest_files", runs, [&] { return largest_files(t).size(); });
    measure("reference: type table, one core", runs, [&] {
        std::size_t n = 0;
        one.execute([&] { n = extension_stats(t, b.index, 0).size(); });
        return n;
    });
    measure("type table of the whole scan", runs, [&] { return ext_table_rows(t).size(); });
    return 0;
}
