/*
 * Reads the kernel's mount table and turns each line into a MountEntry. parse_mountinfo works on
 * text alone, and read_mounts feeds it this process's table.
 */
#include "platform/mountinfo.h"

#include <fstream>
#include <sstream>

namespace {

// Fields escape space, tab, newline and backslash as \ooo.
std::string unescape(std::string_view s) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && octal(s[i + 1]) && octal(s[i + 2]) && octal(s[i + 3])) {
            // Three octal digits give one byte: "\040" is 32, a space. A backslash without three
            // octal digits after it is kept as it is.
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += s[i];
    }
    return out;
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
    std::vector<MountEntry> mounts;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream head(line);
        std::string id, parent, devno, root, mount_point;
        if (!(head >> id >> parent >> devno >> root >> mount_point)) continue;
        const std::size_t dash = line.find(" - ");
        // The optional fields vary in number, so the type and source are found after the " - "
        // separator; a line lacking the separator or those fields is skipped.
        if (dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source;
        if (!(tail >> type >> source)) continue;
        std::uint64_t number = 0;
        // Non-digit characters in the id are skipped rather than failing the line.
        for (const char c : id) number = c >= '0' && c <= '9' ? number * 10 + static_cast<std::uint64_t>(c - '0') : number;
        mounts.push_back({unescape(mount_point), type, unescape(source), unescape(root), number});
    }
    return mounts;
}

std::vector<MountEntry> read_mounts() {
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    return parse_mountinfo(text.str());
}
