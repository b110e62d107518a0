// The least a directory walk can do, as the yardstick for ombrel-scan's walk:
//   floor-walk [--threads N] DIR
// N threads (2 unless told) take folders from one shared stack, open each,
// list it with getdents64 and call fstatat once per entry, pushing the
// sub-folders they find. Nothing is built or kept: the time is the system
// calls' and the disk's alone. Prints the entries seen and the wall time.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::string> stack;
    int busy = 0;  // threads listing a folder; with an empty stack, 0 means done
    unsigned long long entries = 0;
};

void work(Shared& s) {
    std::vector<char> listing(64 * 1024);
    std::vector<std::string> found;
    unsigned long long seen = 0;
    for (;;) {
        std::string dir;
        {
            std::unique_lock lock(s.mutex);
            s.wake.wait(lock, [&] { return !s.stack.empty() || s.busy == 0; });
            if (s.stack.empty()) break;
            dir = std::move(s.stack.back());
            s.stack.pop_back();
            ++s.busy;
        }
        found.clear();
        const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            for (;;) {
                const ssize_t got = getdents64(fd, listing.data(), listing.size());
                if (got <= 0) break;
                for (ssize_t pos = 0; pos < got;) {
                    const auto* d = reinterpret_cast<const struct dirent64*>(listing.data() + pos);
                    pos += d->d_reclen;
                    const char* name = d->d_name;
                    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                    struct stat st;
                    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    ++seen;
                    if (S_ISDIR(st.st_mode)) found.push_back(dir + "/" + name);
                }
            }
            close(fd);
        }
        std::lock_guard lock(s.mutex);
        for (auto& f : found) s.stack.push_back(std::move(f));
        --s.busy;
        if (!found.empty() || s.busy == 0) s.wake.notify_all();
    }
    std::lock_guard lock(s.mutex);
    s.entries += seen;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 2;
    std::string root;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--threads" && i + 1 < argc) threads = std::atoi(argv[++i]);
        else root = a;
    }
    if (root.empty() || threads < 1) {
        std::fprintf(stderr, "usage: floor-walk [--threads N] DIR\n");
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    Shared s;
    s.stack.push_back(root);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work, std::ref(s));
    for (auto& t : pool) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%llu entries, %d threads, %.3f s\n", s.entries, threads, seconds);
    return 0;
}
