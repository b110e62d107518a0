// scan-file-bench: writes a synthetic scan file in the ncdu export format
// (ENTRIES entries, 2,000,000 by default: folders of 40 files, four levels
// deep, a few hard links), then times read_scan_file on it and prints the
// entries read per second.
//
//   scan-file-bench [ENTRIES] [FILE]
// FILE (default: a new file under $TMPDIR) is kept only when named.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scanner/scan_file_reader.h"

namespace {

// Holds the generator's state. `left` counts entries still to write and is shared across every
// folder, so generation stops at the requested total. `ino` is the next inode number handed to a
// hard-link pair.
struct Generator {
    std::FILE* out;
    std::uint64_t left;
    std::uint64_t ino = 1000;
};

void write_file_entry(Generator& g, std::uint64_t n) {
    // Spreads sizes below 5 MB; dsize rounds up to whole 4096-byte blocks. For example, n=3 gives
    // 23757 bytes, and (23757+4095)/4096*4096 = 24576.
    const std::uint64_t size = (n * 7919) % 5000000;
    // Writes every 500th file number (500, 1000, …) as two names sharing one `ino`, each marked
    // with nlink 2.
    if (n % 500 == 0) {
        // Two names of one file, in the same folder.
        std::fprintf(g.out, ",\n{\"name\":\"link-%llu.dat\",\"asize\":%llu,\"dsize\":%llu,\"ino\":%llu,\"hlnkc\":true,\"nlink\":2}",
                     static_cast<unsigned long long>(n), static_cast<unsigned long long>(size),
                     static_cast<unsigned long long>((size + 4095) / 4096 * 4096), static_cast<unsigned long long>(g.ino));
        // The second name is written only while another entry is left; it takes that entry from
        // `left` here, while the caller's loop counts the first.
        if (g.left > 1) {
            std::fprintf(g.out, ",\n{\"name\":\"link-%llu.bak\",\"asize\":%llu,\"dsize\":%llu,\"ino\":%llu,\"hlnkc\":true,\"nlink\":2}",
                         static_cast<unsigned long long>(n), static_cast<unsigned long long>(size),
                         static_cast<unsigned long long>((size + 4095) / 4096 * 4096),
                         static_cast<unsigned long long>(g.ino));
            --g.left;
        }
        // Each pair gets its own inode number, so no two pairs share one.
        ++g.ino;
        return;
    }
    // For an ordinary file, the extension cycles with n%3 and the mtime is 1600000000+n.
    std::fprintf(g.out, ",\n{\"name\":\"file-%llu.%s\",\"asize\":%llu,\"dsize\":%llu,\"mtime\":%llu}",
                 static_cast<unsigned long long>(n), n % 3 == 0 ? "txt" : n % 3 == 1 ? "jpg" : "log",
                 static_cast<unsigned long long>(size), static_cast<unsigned long long>((size + 4095) / 4096 * 4096),
                 static_cast<unsigned long long>(1600000000 + n));
}

// Writes a folder as an array: its own entry, up to 40 files, then up to 8 subfolders while depth
// < 4. A full top-level folder is 1+8+64+512 = 585 folders of 41 entries each. `counter` numbers
// folders and files alike, so names never repeat.
void write_folder(Generator& g, int depth, std::uint64_t& counter) {
    std::fprintf(g.out, ",\n[{\"name\":\"dir-%llu\",\"asize\":4096,\"dsize\":4096,\"mtime\":1700000000}",
                 static_cast<unsigned long long>(counter++));
    // The folder's own entry counts against the total.
    --g.left;
    // Stops as soon as `left` reaches 0, so the last folder written may be cut short.
    for (int i = 0; i < 40 && g.left > 0; ++i, --g.left) write_file_entry(g, counter++);
    if (depth < 4)
        for (int i = 0; i < 8 && g.left > 0; ++i) write_folder(g, depth + 1, counter);
    std::fputs("]", g.out);
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t entries = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000000;
    std::string path;
    // Naming FILE keeps it after the run; otherwise a temporary file is made and removed.
    const bool keep = argc > 2;
    if (keep) {
        path = argv[2];
    } else {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp; mkstemp fills in the XXXXXX and creates the
        // file, which is closed here and reopened by fopen below.
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/scan-file-bench-XXXXXX";
        const int fd = mkstemp(path.data());
        if (fd < 0) {
            std::perror("mkstemp");
            return 1;
        }
        close(fd);
    }
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
        std::perror(path.c_str());
        return 1;
    }
    // The root entry written just below is one of the entries, hence entries - 1.
    Generator g{out, entries - 1};
    // Writes the header array [1,2,{metadata}, and then opens the root folder's array; the "]]"
    // written later closes both.
    std::fputs("[1,2,{\"progname\":\"scan-file-bench\",\"progver\":\"1\",\"timestamp\":1700000000},\n"
               "[{\"name\":\"/bench\",\"asize\":4096,\"dsize\":4096,\"dev\":2049}",
               out);
    std::uint64_t counter = 0;
    while (g.left > 0) write_folder(g, 1, counter);
    std::fputs("]]\n", out);
    // Taken before closing, this is the file's size in bytes, used for the MB/s figure.
    const long bytes = std::ftell(out);
    std::fclose(out);

    JobProgress progress;
    // Only read_scan_file is timed; writing the file is not.
    const auto started = std::chrono::steady_clock::now();
    auto result = read_scan_file(path, progress);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Removes the temporary file before the result is checked, so it is deleted on failure too.
    if (!keep) unlink(path.c_str());
    if (!result) {
        std::fprintf(stderr, "scan-file-bench: %s at byte %llu\n", result.error().message.c_str(),
                     static_cast<unsigned long long>(result.error().offset));
        return 1;
    }
    // The rate uses the nodes actually read, not the number requested.
    const double count = static_cast<double>(result->tree.node_count());
    std::printf("read %.0f entries (%.1f MB) in %.3f s: %.0f entries/s, %.0f MB/s\n", count, bytes / 1e6, seconds,
                count / seconds, bytes / 1e6 / seconds);
    return 0;
}
