// Generates a deterministic photo-backup-like set for the duplicate benchmark:
//   gen-copies DIR FILES TOTAL_MIB [SEED]
// Half the files are originals of random sizes and random bytes under DIR/photos;
// the other half are under DIR/backup: mostly exact copies, and one in ten a
// file of the same size as an original but with other bytes.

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
    std::fprintf(stderr, "gen-copies: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
    std::exit(1);
}

void write_file(const std::string& path, const std::vector<unsigned char>& data) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) die("create", path);
    if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) die("write", path);
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: gen-copies DIR FILES TOTAL_MIB [SEED]\n");
        return 2;
    }
    const std::string root = argv[1];
    const long originals = std::max(1L, std::atol(argv[2]) / 2);
    const double total = std::atof(argv[3]) * 1024 * 1024;
    std::mt19937_64 rng(argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);
    for (const std::string& d : {root, root + "/photos", root + "/backup"})
        if (mkdir(d.c_str(), 0755) != 0) die("mkdir", d);

    // Sizes around the mean that gives TOTAL over both halves, spread 0.25x..1.75x.
    const double mean = total / (2.0 * originals);
    std::vector<unsigned char> data;
    for (long i = 0; i < originals; ++i) {
        const auto size = static_cast<std::size_t>(mean * (0.25 + 1.5 * (rng() % 10000) / 10000.0));
        data.resize(size);
        for (std::size_t k = 0; k < size; k += 8) {
            const std::uint64_t r = rng();
            std::memcpy(data.data() + k, &r, std::min<std::size_t>(8, size - k));
        }
        const std::string name = "/IMG_" + std::to_string(100000 + i) + ".jpg";
        write_file(root + "/photos" + name, data);
        if (i % 10 == 9 && size > 0) data[size / 2] ^= 0x5A;  // same size, other bytes
        write_file(root + "/backup" + name, data);
    }
    std::printf("gen-copies: %ld files, %.0f MiB under %s\n", 2 * originals, total / 1048576, root.c_str());
    return 0;
}
