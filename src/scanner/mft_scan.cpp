#include "scanner/mft_scan.h"

// The reader of the Master File Table is not built yet; until it is, no path
// counts as an NTFS volume and every scan walks its folders.
std::expected<FileTree, MftFailure> scan_mft(const std::string&, ScanProgress&) {
    return std::unexpected(MftFailure{"not an NTFS volume", false});
}
