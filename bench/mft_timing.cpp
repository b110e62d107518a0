// Times the MFT reader's two threads on one volume or image:
//   mft-timing PATH
// Prints records read, records per second, how long the decoder waited for
// chunks and how long the reader waited for room in the channel.

#include <chrono>
#include <cstdio>

#include "scanner/mft/mft_reader.h"
#include "scanner/mft/ntfs_volume.h"
#include "scanner/scan_driver.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mft-timing PATH\n");
        return 2;
    }
    // The clock starts before the volume is opened, so the total includes opening it, locating the
    // MFT, reading, decoding and assembling the tree, not the read alone.
    const auto start = std::chrono::steady_clock::now();
    auto volume = open_volume(argv[1]);
    if (!volume) {
        std::fprintf(stderr, "mft-timing: %s\n", volume.error().message.c_str());
        return 1;
    }
    auto layout = locate_mft(volume->get());
    if (!layout) {
        std::fprintf(stderr, "mft-timing: %s\n", layout.error().message.c_str());
        return 1;
    }
    JobProgress progress;
    MftTimings timings;
    // Passing &timings makes read_and_decode record the decoder's idle time and the reader's
    // blocked time printed below, and progress.done then holds the records-read count.
    auto entries = read_and_decode(volume->get(), *layout, progress, &timings);
    if (!entries) {
        std::fprintf(stderr, "mft-timing: %s\n", entries.error().message.c_str());
        return 1;
    }
    // Assembly is timed as part of the total, though its tree is used here only for its node
    // count.
    auto assembled = assemble_tree(*entries, layout->bitmap, argv[1], progress);
    if (!assembled) {
        std::fprintf(stderr, "mft-timing: %s\n", assembled.error().message.c_str());
        return 1;
    }
    const FileTree& tree = *assembled;
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The rate divides the bitmap's in-use count, not the records read, by the whole run:
    // 2,000,000 in use over 4 s prints 500000.
    std::printf("records read %llu (in use %u), nodes %zu, %.3f s, %.0f records/s\n",
                static_cast<unsigned long long>(progress.done.load()), layout->bitmap.set_bits, tree.node_count(),
                total, layout->bitmap.set_bits / total);
    // Both percentages are shares of read_and_decode's own time, not of the whole run.
    std::printf("read+decode %.3f s: decoder waited %.3f s (%.0f%%), reader waited for room %.3f s (%.0f%%)\n",
                timings.total_seconds, timings.decode_idle_seconds,
                100 * timings.decode_idle_seconds / timings.total_seconds, timings.reader_blocked_seconds,
                100 * timings.reader_blocked_seconds / timings.total_seconds);
    return 0;
}
