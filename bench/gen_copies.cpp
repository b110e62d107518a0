// Generates a deterministic set of copies for the duplicate benchmark:
//   gen-copies DIR FILES TOTAL_MIB [SEED]
// Half the files are originals of random sizes and random bytes under DIR/photos;
// the other half are under DIR/backup: mostly exact copies, and one in ten a
// file of the same size as an original but with other bytes.
//   gen-copies --small DIR FILES [SEED]
// Many small files, like documentation and translations: four in five are
// originals of 1 to 64 KiB (log-uniform, so small ones are the most common and
// many share a size without sharing contents) under DIR/tree, 100 to a folder;
// the rest are copies of the first folders under DIR/copy, one in ten of them
// changed in one byte past the first 4 KiB where the file is that long.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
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

void make_folder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0) die("mkdir", path);
}

void write_file(const std::string& path, const std::vector<unsigned char>& data) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) die("create", path);
    if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) die("write", path);
    close(fd);
}

void fill_random(std::vector<unsigned char>& data, std::size_t size, std::mt19937_64& rng) {
    data.resize(size);
    for (std::size_t k = 0; k < size; k += 8) {
        const std::uint64_t r = rng();
        std::memcpy(data.data() + k, &r, std::min<std::size_t>(8, size - k));
    }
}

int photos(const std::string& root, long files, double total, std::mt19937_64& rng) {
    const long originals = std::max(1L, files / 2);
    for (const std::string& d : {root, root + "/photos", root + "/backup"}) make_folder(d);

    // Sizes around the mean that gives TOTAL over both halves, spread 0.25x..1.75x.
    const double mean = total / (2.0 * originals);
    std::vector<unsigned char> data;
    for (long i = 0; i < originals; ++i) {
        fill_random(data, static_cast<std::size_t>(mean * (0.25 + 1.5 * (rng() % 10000) / 10000.0)), rng);
        const std::size_t size = data.size();
        const std::string name = "/IMG_" + std::to_string(100000 + i) + ".jpg";
        write_file(root + "/photos" + name, data);
        if (i % 10 == 9 && size > 0) data[size / 2] ^= 0x5A;  // same size, other bytes
        write_file(root + "/backup" + name, data);
    }
    std::printf("gen-copies: %ld files, %.0f MiB under %s\n", 2 * originals, total / 1048576, root.c_str());
    return 0;
}

int small_files(const std::string& root, long files, std::mt19937_64& rng) {
    constexpr long PER_FOLDER = 100;
    const long originals = std::max(1L, files * 4 / 5);
    const long copies = std::min(originals, files - originals);
    for (const std::string& d : {root, root + "/tree", root + "/copy"}) make_folder(d);
    std::vector<unsigned char> data;
    double bytes = 0;
    for (long i = 0; i < originals; ++i) {
        const std::string folder = "/d" + std::to_string(10000 + i / PER_FOLDER);
        const std::string name = folder + "/f" + std::to_string(100000 + i) + ".txt";
        if (i % PER_FOLDER == 0) {
            make_folder(root + "/tree" + folder);
            if (i < copies) make_folder(root + "/copy" + folder);
        }
        const double exponent = 10.0 + 6.0 * static_cast<double>(rng() % 1000000) / 1000000.0;
        fill_random(data, static_cast<std::size_t>(std::exp2(exponent)), rng);
        write_file(root + "/tree" + name, data);
        bytes += static_cast<double>(data.size());
        if (i >= copies) continue;
        if (i % 10 == 9) data[data.size() > 4096 ? 4096 + (data.size() - 4096) / 2 : data.size() / 2] ^= 0x5A;
        write_file(root + "/copy" + name, data);
        bytes += static_cast<double>(data.size());
    }
    std::printf("gen-copies: %ld files, %.0f MiB under %s\n", originals + copies, bytes / 1048576, root.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool small = argc > 1 && std::strcmp(argv[1], "--small") == 0;
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: gen-copies DIR FILES TOTAL_MIB [SEED]\n"
                     "       gen-copies --small DIR FILES [SEED]\n");
        return 2;
    }
    std::mt19937_64 rng(argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);
    if (small) return small_files(argv[2], std::max(2L, std::atol(argv[3])), rng);
    return photos(argv[1], std::atol(argv[2]), std::atof(argv[3]) * 1024 * 1024, rng);
}
