#include "insights/snapshot_catalog.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "insights/snapshot.h"
#include "insights/snapshot_json.h"
#include "platform/fd.h"

namespace {

// Enough for the header of any snapshot written with its header first (a
// root is at most a few PATH_MAX of escaped text).
constexpr std::size_t HEAD_BYTES = 64 * 1024;

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// Appends up to `want` more bytes of the file to `text`; false on an error.
bool read_more(int fd, std::string& text, std::size_t want, const std::atomic<bool>* cancel) {
    const std::size_t start = text.size();
    text.resize(start + want);
    std::size_t got = 0;
    while (got < want) {
        if (cancelled(cancel)) return false;
        const ssize_t n = read(fd, text.data() + start + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(start + got);
    return true;
}

std::optional<FoundSnapshot> read_found(const std::string& path, const std::atomic<bool>* cancel) {
    auto opened = open_regular_file(path, Links::Follow, cancel);
    if (!opened) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(opened->st.st_size);
    if (size > MAX_SNAPSHOT_BYTES) return std::nullopt;
    std::string text;
    if (!read_more(opened->fd.get(), text, HEAD_BYTES, cancel)) return std::nullopt;
    auto header = parse_snapshot_header(text);
    if (!header && header.error() == HeaderMiss::TextEnded && text.size() == HEAD_BYTES) {
        // Its files come first: the header is further on.
        const std::uint64_t end = std::min<std::uint64_t>(size + 1, MAX_SNAPSHOT_BYTES);
        if (end <= text.size()) return std::nullopt;
        if (!read_more(opened->fd.get(), text, static_cast<std::size_t>(end - text.size()), cancel))
            return std::nullopt;
        header = parse_snapshot_header(text);
    }
    if (!header) return std::nullopt;
    FoundSnapshot found{path, std::move(header->root), header->captured_at, {}};
    // A file cut short (a copy or a disk that filled up) is told by its last
    // bytes, without reading it whole: it must close what it opened.
    std::string tail = text;
    if (size > text.size()) {
        tail.assign(64, '\0');
        const ssize_t n = pread(opened->fd.get(), tail.data(), tail.size(), static_cast<off_t>(size - tail.size()));
        tail.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    const std::size_t open_at = text.find_first_of("{[");
    const std::size_t close_at = tail.find_last_not_of(" \t\r\n");
    const char closer = open_at != std::string::npos && text[open_at] == '[' ? ']' : '}';
    if (close_at == std::string::npos || tail[close_at] != closer)
        found.problem = path + ": the text ends before the JSON does";
    return found;
}

}  // namespace

std::vector<FoundSnapshot> find_snapshots(const std::string& folder, const std::atomic<bool>* cancel) {
    std::vector<FoundSnapshot> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (cancelled(cancel)) break;
        const std::string path = entry.path().string();
        if (!path.ends_with(".json")) continue;
        if (auto snapshot = read_found(path, cancel)) found.push_back(std::move(*snapshot));
    }
    std::sort(found.begin(), found.end(), [](const FoundSnapshot& a, const FoundSnapshot& b) {
        return a.captured_at != b.captured_at ? a.captured_at > b.captured_at : a.path < b.path;
    });
    return found;
}

const FoundSnapshot* newest_snapshot_of(std::vector<FoundSnapshot>& found, std::string_view root) {
    for (FoundSnapshot& f : found) {
        if (!same_snapshot_root(f.root, root) || !f.problem.empty()) continue;
        // Its first bytes said snapshot; a file cut short or edited by hand
        // says otherwise further on.
        auto whole = check_snapshot_file(f.path);
        if (whole) return &f;
        f.problem = std::move(whole.error());
    }
    return nullptr;
}
