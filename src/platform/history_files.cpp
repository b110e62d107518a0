/*
 * Maps a scanned path to its own folder under the user's state directory and keeps scan files
 * there under time-stamped names. history_folder builds the folder from an absolute base and an
 * encoded path, and make_history_folder creates it. kept_scan_name names each new file. kept_scans
 * and prune_kept_scans read those names back, so only a file named in kept_scan_name's form is
 * listed or pruned.
 */
#include "platform/history_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "platform/fd.h"

namespace {

// Any byte but letters, digits, '-', '_' and '.' as %XX: one folder name per
// path, and no name of ours is "." or "..".
std::string folder_name(std::string_view path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        // A '.' counts as plain only after the first output byte, so a leading dot becomes %2E;
        // with '/' encoded too, "/mnt/a b" gives %2Fmnt%2Fa%20b.
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                           b == '_' || (b == '.' && !out.empty());
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += HEX[b >> 4];
            out += HEX[b & 15];
        }
    }
    return out;
}

constexpr std::string_view SUFFIX = ".json.zst";

}  // namespace

std::string history_folder(std::string_view scanned_path) {
    std::string base;
    // A relative value is passed over in favour of HOME; with neither one absolute, no folder is
    // given.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') base = state;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/') base = std::string(home) + "/.local/state";
    else return {};
    return base + "/ombrel-disk/history/" + folder_name(scanned_path);
}

std::expected<void, std::string> make_history_folder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(folder + ": " + error.message());
    // Through a descriptor that is the folder itself: a link at its name is
    // left alone, never its target's mode changed.
    if (const OwnedFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)); dir.valid())
        fchmod(dir.get(), 0700);
    return {};
}

std::string kept_scan_name(std::uint64_t unix_ms) {
    const std::time_t t = static_cast<std::time_t>(unix_ms / 1000);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char name[48];
    const std::size_t n = std::strftime(name, sizeof name, "%Y%m%dT%H%M%S", &utc);
    // The milliseconds are zero-padded to three digits: 5 ms past a second gives ".005Z", so every
    // name is 20 bytes before the suffix.
    std::snprintf(name + n, sizeof name - n, ".%03uZ", static_cast<unsigned>(unix_ms % 1000));
    return std::string(name) + std::string(SUFFIX);
}

std::vector<KeptScan> kept_scans(const std::string& folder) {
    std::vector<KeptScan> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        std::tm utc{};
        // YYYYmmddTHHMMSS.mmmZ: fixed width, so the names sort as the scans ran.
        if (name.size() != 20 + SUFFIX.size() || !name.ends_with(SUFFIX) || name[15] != '.' || name[19] != 'Z') continue;
        const char* end = strptime(name.c_str(), "%Y%m%dT%H%M%S", &utc);
        // strptime must stop exactly at the '.', so the time part has the expected layout; the
        // milliseconds are dropped from scanned_at.
        if (end != name.c_str() + 15) continue;
        if (!entry.is_regular_file(error)) continue;
        found.push_back({entry.path().string(), static_cast<std::uint64_t>(timegm(&utc))});
    }
    std::sort(found.begin(), found.end(), [](const KeptScan& a, const KeptScan& b) { return a.path < b.path; });
    return found;
}

void prune_kept_scans(const std::string& folder, std::size_t keep) {
    const std::vector<KeptScan> kept = kept_scans(folder);
    // Written as i + keep < size so that a keep larger than the count removes nothing rather than
    // wrapping; with 12 scans and keep 10, the first two, the oldest, go.
    for (std::size_t i = 0; i + keep < kept.size(); ++i) unlink(kept[i].path.c_str());
}
