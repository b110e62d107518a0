#include "settings/settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/fd.h"
#include "text/utf8.h"

namespace {

// Orders the read-modify-write cycles of this process; settings.lock orders
// those of different processes.
std::mutex settings_mutex;

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// Only a regular file, and never through a link: a link planted as
// settings.ini could make a copy with more rights read another file's
// key=value lines and then write them into this folder; a FIFO there would
// hold the window's start until someone wrote to it (the open never waits).
std::optional<std::string> read_text(const std::filesystem::path& path) {
    auto file = open_regular_file(path.string(), Links::Refuse);
    if (!file) return std::nullopt;
    std::string s;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(file->fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        s.append(buffer, static_cast<std::size_t>(n));
    }
    if (!is_valid_utf8(s)) return std::nullopt;
    return s;
}

std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

SettingPairs parse(std::string_view text) {
    // Windows editors save UTF-8 with a byte-order mark, which would otherwise
    // become part of the first key.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    SettingPairs pairs;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        pairs.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    return pairs;
}

// Creates `folder` and its missing parents.
bool make_folders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (stat(p.c_str(), &st) == 0) break;
        if (errno != ENOENT) return false;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (mkdir(it->c_str(), 0777) != 0) {
            if (errno == EEXIST) continue;  // made by another copy meanwhile
            return false;
        }
    }
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// settings.lock, created when missing. Never through a link: that could
// create or open a file anywhere.
int open_lock(const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
        fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        // Removed between the two opens: create it again.
        if (fd >= 0 || errno != ENOENT) return fd;
    }
    return -1;
}

}  // namespace

std::optional<std::filesystem::path> settings_path() {
    std::filesystem::path base;
    if (auto appdata = env("APPDATA")) base = *appdata;
    else if (auto xdg = env("XDG_CONFIG_HOME")) base = *xdg;
    else if (auto home = env("HOME")) base = std::filesystem::path(*home) / ".config";
    else return std::nullopt;
    return base / "Ombrel Disk" / "settings.ini";
}

SettingPairs read_settings() {
    const auto path = settings_path();
    if (!path) return {};
    if (auto text = read_text(*path)) return parse(*text);
    // The grandparent of settings.ini holds the older "tree" folder.
    const std::filesystem::path folder = path->parent_path();
    if (!folder.has_parent_path() || folder.parent_path() == folder) return {};
    if (auto text = read_text(folder.parent_path() / "tree" / "settings.ini")) return parse(*text);
    return {};
}

std::optional<std::string> get_setting(std::string_view key) {
    std::lock_guard lock(settings_mutex);
    for (auto& [k, v] : read_settings())
        if (k == key) return std::move(v);
    return std::nullopt;
}

std::string encode_setting_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\\n";
        for (const char c : lines[i]) {
            switch (c) {
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                case '\v': out += "\\v"; break;
                case '\f': out += "\\f"; break;
                default: out += c;
            }
        }
    }
    // The file's reader trims the value; only a space can be left at its ends.
    if (out.ends_with(' ')) out.replace(out.size() - 1, 1, "\\s");
    if (out.starts_with(' ')) out.replace(0, 1, "\\s");
    return out;
}

std::vector<std::string> decode_setting_lines(std::string_view value) {
    std::vector<std::string> lines;
    if (value.empty()) return lines;
    lines.emplace_back();
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != '\\' || i + 1 == value.size()) {
            lines.back() += c;
            continue;
        }
        switch (const char e = value[++i]) {
            case 'n': lines.emplace_back(); break;
            case '\\': lines.back() += '\\'; break;
            case 's': lines.back() += ' '; break;
            case 't': lines.back() += '\t'; break;
            case 'r': lines.back() += '\r'; break;
            case 'v': lines.back() += '\v'; break;
            case 'f': lines.back() += '\f'; break;
            default: lines.back() += '\\', lines.back() += e;
        }
    }
    return lines;
}

void set_setting(const std::optional<std::pair<std::string, std::string>>& pair,
                 const std::vector<std::string>& remove) {
    std::lock_guard guard(settings_mutex);
    const auto path = settings_path();
    if (!path) return;
    const std::filesystem::path folder = path->parent_path();
    if (!make_folders(folder)) return;
    // Closing the descriptor releases the lock, on every path out.
    const OwnedFd lock(open_lock(folder / "settings.lock"));
    if (!lock.valid()) return;
    int locked;
    do {
        locked = flock(lock.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return;

    SettingPairs pairs = read_settings();
    std::erase_if(pairs, [&](const auto& p) {
        for (const auto& k : remove)
            if (p.first == k) return true;
        return false;
    });
    if (pair) {
        const auto& [key, value] = *pair;
        if (key.find_first_of("\r\n=") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
            return;
        pairs.push_back(*pair);
    }
    std::string text;
    for (const auto& [k, v] : pairs) text += k + "=" + v + "\n";

    const std::filesystem::path temp = folder / ("settings-" + std::to_string(getpid()) + ".tmp");
    // Created afresh rather than truncated, never through a link left under
    // its name; the rename then replaces settings.ini itself, whatever it
    // is (a link there is replaced, not followed).
    unlink(temp.c_str());
    auto fd = create_new_file(temp);
    if (!fd) return;
    const bool written = write_all(fd->get(), text).has_value();
    if (!sync_and_close(std::move(*fd)) || !written) {
        unlink(temp.c_str());
        return;
    }
    if (rename(temp.c_str(), path->c_str()) != 0) unlink(temp.c_str());
}
