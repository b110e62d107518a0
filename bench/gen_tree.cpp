// Generates a deterministic folder tree for the scan benchmarks:
//   gen-tree DIR FILES FOLDERS [SEED]
// Folders hang under a random earlier folder (so depth grows slowly, as on real
// disks), files are spread over the folders, names vary in length and script,
// sizes follow a rough log distribution (mostly holes: the walk reads metadata,
// not contents), and a few hard links and symbolic links are mixed in.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const char* what, const std::string& path) {
    std::fprintf(stderr, "gen-tree: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    std::exit(1);
}

const char* const STEMS[] = {"report", "IMG", "notes", "data", "backup", "résumé", "テスト", "архив",
                             "lib", "module", "index", "a", "very-long-file-name-for-testing"};
const char* const EXTS[] = {".txt", ".jpg", ".png", ".so", ".o", ".json", ".mp4", ".log", "", ".tar.gz"};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: gen-tree DIR FILES FOLDERS [SEED]\n");
        return 2;
    }
    const std::string root = argv[1];
    const long files = std::atol(argv[2]);
    const long folders = std::max(1L, std::atol(argv[3]));
    std::mt19937_64 rng(argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);

    if (mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) die("mkdir", root);
    std::vector<std::string> dirs{root};
    dirs.reserve(folders);
    for (long i = 1; i < folders; ++i) {
        // Favour recent folders a little so some branches run deep.
        const std::size_t n = dirs.size();
        const std::size_t pick = (rng() % 4 == 0) ? n - 1 - rng() % std::min<std::size_t>(n, 16) : rng() % n;
        std::string path = dirs[pick] + "/dir" + std::to_string(i);
        if (mkdir(path.c_str(), 0755) != 0) die("mkdir", path);
        dirs.push_back(std::move(path));
    }

    std::vector<long> per_dir(dirs.size(), 0);
    for (long i = 0; i < files; ++i) ++per_dir[rng() % dirs.size()];

    const std::string data(8192, 'x');
    long made = 0;
    std::string first_file;
    for (std::size_t d = 0; d < dirs.size(); ++d) {
        const int dfd = open(dirs[d].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0) die("open", dirs[d]);
        for (long k = 0; k < per_dir[d]; ++k, ++made) {
            const std::string name = std::string(STEMS[rng() % std::size(STEMS)]) + "-" + std::to_string(made) +
                                     EXTS[rng() % std::size(EXTS)];
            if (made % 1000 == 999 && !first_file.empty()) {
                // A second name of an earlier file, and a link that must not be followed.
                if (linkat(AT_FDCWD, first_file.c_str(), dfd, name.c_str(), 0) != 0) die("link", name);
                if (symlinkat("..", dfd, (name + ".lnk").c_str()) != 0) die("symlink", name);
                continue;
            }
            const int fd = openat(dfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) die("create", dirs[d] + "/" + name);
            // Sizes from 0 to about 1 GB, most of them small.
            const int bits = static_cast<int>(rng() % 31);
            const off_t size = bits == 0 ? 0 : static_cast<off_t>(rng() % (1ull << bits));
            if (made % 16 == 0) {
                const std::size_t n = static_cast<std::size_t>(1 + rng() % data.size());
                if (write(fd, data.data(), n) != static_cast<ssize_t>(n)) die("write", name);
            } else if (size > 0 && ftruncate(fd, size) != 0) {
                die("truncate", name);
            }
            close(fd);
            if (first_file.empty()) first_file = dirs[d] + "/" + name;
        }
        close(dfd);
    }
    std::printf("gen-tree: %ld files in %ld folders under %s\n", files, folders, root.c_str());
    return 0;
}
