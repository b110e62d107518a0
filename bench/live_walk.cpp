// The walk with and without a window watching it, for paired timings:
//   live-walk [--publish] [--io-threads N] PATH
// Runs the scan as the window does (walk engine, the tree finished). With
// --publish a thread stands for the window showing the scan: every 100 ms
// (its repaint while a scan runs) it takes the newest snapshot, hands the one
// it held back and asks for the next. Prints one line on stdout: the wall
// seconds of the scan, the CPU seconds of the process meanwhile (user and
// system), the nodes, and the snapshots built and what they cost.

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "scanner/scan_driver.h"
#include "scanner/scan_feed.h"

int main(int argc, char** argv) {
    bool publish = false;
    ScanOptions options;
    options.engine = ScanEngine::Walk;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--publish") {
            publish = true;
        } else if (a == "--io-threads" && i + 1 < argc) {
            const auto n = parse_io_threads(argv[++i]);
            if (!n) return 2;
            options.io_threads = *n;
        } else if (path.empty() && !a.starts_with("-")) {
            path = a;
        } else {
            std::fputs("usage: live-walk [--publish] [--io-threads N] PATH\n", stderr);
            return 2;
        }
    }
    if (path.empty()) return 2;
    const auto feed = std::make_shared<ScanFeed>();
    if (publish) options.feed = feed;
    std::atomic<bool> done{false};
    std::uint64_t taken = 0;
    std::thread window;
    if (publish) {
        window = std::thread([&] {
            std::shared_ptr<ScanData> shown;
            while (!done) {
                if (take_snapshot(*feed, shown)) ++taken;
                feed->wanted = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    const auto cpu_seconds = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    JobProgress progress;
    const double cpu_before = cpu_seconds();
    const auto started = std::chrono::steady_clock::now();
    std::optional<ScanResult> result = run_scan(choose_source(path, options), options, progress);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double cpu = cpu_seconds() - cpu_before;
    done = true;
    if (window.joinable()) window.join();
    if (!result || !*result) {
        std::fprintf(stderr, "live-walk: %s: the scan failed\n", path.c_str());
        return 1;
    }
    std::printf("%.4f s, CPU %.4f s, %zu nodes, %llu snapshots built in %.4f s (CPU %.4f s), %llu shown\n", seconds,
                cpu, (*result)->tree.node_count(), static_cast<unsigned long long>(feed->published.load()),
                static_cast<double>(feed->build_microseconds.load()) / 1e6,
                static_cast<double>(feed->build_cpu_microseconds.load()) / 1e6, static_cast<unsigned long long>(taken));
    return 0;
}
