#include "scanner/exclude_rules.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fd.h"
#include "text/utf8.h"

namespace {

// Glob within one name: * and ? never cross "/".
bool name_match(std::string_view p, std::string_view s) {
    std::size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
            if (p[pi] == '?') {
                const Utf8Char c = decode_utf8(s, si);
                si += c.valid ? c.len : 1;
            } else {
                ++si;
            }
            ++pi;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            const Utf8Char c = decode_utf8(s, mark);
            mark += c.valid ? c.len : 1;
            si = mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = s.find('/', start);
        parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

bool path_match(const std::vector<std::string_view>& pat, const std::vector<std::string_view>& path) {
    // can[i][j]: pattern from i matches path from j; filled from the ends.
    const std::size_t m = pat.size(), n = path.size();
    std::vector<std::vector<char>> can(m + 1, std::vector<char>(n + 1, 0));
    can[m][n] = 1;
    for (std::size_t i = m; i-- > 0;)
        for (std::size_t j = n + 1; j-- > 0;) {
            if (pat[i] == "**") can[i][j] = can[i + 1][j] || (j < n && can[i][j + 1]);
            else can[i][j] = j < n && name_match(pat[i], path[j]) && can[i + 1][j + 1];
        }
    return can[0][0];
}

}  // namespace

std::expected<ExcludeRules, std::string> compile_exclude_rules(std::span<const std::string> patterns) {
    ExcludeRules out;
    if (patterns.size() > MAX_EXCLUDE_RULES) return std::unexpected("too many exclude rules");
    for (const std::string& p : patterns) {
        const auto refuse = [&](std::string_view why) {
            return std::unexpected("exclude pattern \"" + p + "\": " + std::string(why));
        };
        if (p.size() > MAX_EXCLUDE_PATTERN_BYTES) return refuse("too long");
        if (!is_valid_utf8(p) || p.find('\0') != std::string::npos) return refuse("not UTF-8 text");
        ExcludeRule r{p, p, false, false, false};
        if (r.body.starts_with('/')) {
            r.anchored = true;
            r.body.erase(0, 1);
        }
        if (r.body.ends_with('/')) {
            r.folders_only = true;
            r.body.pop_back();
        }
        if (r.body.empty()) return refuse("empty");
        for (std::string_view part : split(r.body)) {
            if (part.empty()) return refuse("an empty name between two \"/\"");
            if (part != "**" && part.find("**") != std::string_view::npos) return refuse("\"**\" must be a whole name");
        }
        r.whole_path = r.anchored || r.body.find('/') != std::string::npos || r.body == "**";
        out.any_whole_path |= r.whole_path;
        out.rules.push_back(std::move(r));
    }
    return out;
}

std::expected<std::vector<std::string>, std::string> read_exclude_file(const std::string& path) {
    auto file = open_regular_file(path, Links::Follow, nullptr);
    if (!file) {
        const int err = file.error().os_error;
        return std::unexpected(path + ": " + (err ? std::string(std::strerror(err)) : std::string("not a regular file")));
    }
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(file->fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(path + ": " + std::strerror(errno));
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    if (text.find('\0') != std::string::npos || !is_valid_utf8(text)) return std::unexpected(path + ": not a text file");
    std::vector<std::string> patterns;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') patterns.push_back(std::move(line));
        start = end + 1;
    }
    return patterns;
}

bool is_excluded(const ExcludeRules& rules, std::string_view parent, std::string_view name, bool folder) {
    thread_local std::string joined;
    bool built = false;
    for (const ExcludeRule& r : rules.rules) {
        if (r.folders_only && !folder) continue;
        if (!r.whole_path) {
            if (name_match(r.body, name)) return true;
            continue;
        }
        if (!built) {
            joined.assign(parent);
            if (!parent.empty()) joined += '/';
            joined.append(name);
            built = true;
        }
        if (path_match(split(r.body), split(joined))) return true;
    }
    return false;
}
