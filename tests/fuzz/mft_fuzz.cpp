// libFuzzer target for everything that reads bytes off an NTFS volume. The
// first input byte picks the entry: 0 the run-list decoder, 1 the record
// decoder, anything else a whole scan of the rest as an in-memory volume.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "scanner/mft/mft_reader.h"
#include "scanner/mft/ntfs_volume.h"
#include "scanner/scan_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0]) {
        case 0:
            decode_runs(rest);
            break;
        case 1: {
            std::vector<std::uint8_t> record(rest.begin(), rest.end());
            record.resize(1024);
            const RecordBitmap bitmap = RecordBitmap::all_set(64);
            MftEntries entries(bitmap.set_bits);
            decode_record(record, 3, bitmap, entries);
            break;
        }
        default: {
            const int fd = memfd_create("volume", MFD_CLOEXEC);
            if (fd < 0) return 0;
            if (write(fd, rest.data(), rest.size()) == static_cast<ssize_t>(rest.size())) {
                auto layout = locate_mft(fd);
                if (layout) {
                    JobProgress progress;
                    auto entries = read_and_decode(fd, *layout, progress);
                    if (entries) {
                        auto tree = assemble_tree(*entries, layout->bitmap, "/fuzz", progress);
                        if (tree) tree->aggregate();
                    }
                }
            }
            close(fd);
        }
    }
    return 0;
}
