#include "scanner/exclude_rules.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/fd.h"
#include "text/utf8.h"

namespace {

constexpr std::string_view ANY_NAMES = "**";
// Far above MAX_EXCLUDE_RULES full-length lines, so only a file that is not
// a list of patterns meets it; the bound keeps a huge file out of memory.
constexpr std::size_t MAX_EXCLUDE_FILE_BYTES = 64u << 20;
// A message quotes a long pattern only by its start.
constexpr std::size_t SHOWN_PATTERN_BYTES = 60;

// The pattern as a message can carry it: UTF-8, a NUL visible, a long one cut.
std::string shown(std::string_view pattern) {
    std::string text;
    const std::string repaired = repair_utf8(pattern);
    std::size_t at = 0;
    while (at < repaired.size()) {
        const std::size_t len = decode_utf8(repaired, at).len;
        if (at + len > SHOWN_PATTERN_BYTES) {
            text += "…";
            break;
        }
        if (repaired[at] == '\0') text += "\\0";
        else text.append(repaired, at, len);
        at += len;
    }
    return text;
}

std::unexpected<std::string> refused(std::string_view pattern, std::string_view why) {
    return std::unexpected("exclude pattern \"" + shown(pattern) + "\": " + std::string(why));
}

bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

ExcludeComponent component_of(std::string_view name) {
    if (name == ANY_NAMES) return {ExcludeComponentKind::AnyNames, std::string(name)};
    if (!has_wildcard(name)) return {ExcludeComponentKind::Exact, std::string(name)};
    if (name.front() == '*' && !has_wildcard(name.substr(1))) return {ExcludeComponentKind::Suffix, std::string(name.substr(1))};
    if (name.back() == '*' && !has_wildcard(name.substr(0, name.size() - 1)))
        return {ExcludeComponentKind::Prefix, std::string(name.substr(0, name.size() - 1))};
    return {ExcludeComponentKind::Glob, std::string(name)};
}

std::expected<ExcludeRule, std::string> compile_one(const std::string& pattern) {
    if (pattern.empty()) return refused(pattern, "empty");
    if (pattern.size() > MAX_EXCLUDE_PATTERN_BYTES)
        return refused(pattern, "longer than " + std::to_string(MAX_EXCLUDE_PATTERN_BYTES) + " bytes");
    if (pattern.find('\0') != std::string::npos) return refused(pattern, "contains a NUL byte");
    if (!is_valid_utf8(pattern)) return refused(pattern, "not valid UTF-8");
    ExcludeRule rule;
    rule.pattern = pattern;
    std::string_view body = pattern;
    if (body.starts_with('/')) {
        rule.anchored = true;
        body.remove_prefix(1);
    }
    if (body.ends_with('/')) {
        rule.folders_only = true;
        body.remove_suffix(1);
    }
    if (body.empty()) return refused(pattern, "nothing left but \"/\"");
    rule.body = std::string(body);
    for (std::size_t start = 0;;) {
        const std::size_t slash = body.find('/', start);
        const std::string_view name = body.substr(start, slash == std::string_view::npos ? body.npos : slash - start);
        if (name.empty()) return refused(pattern, "an empty name between two \"/\"");
        if (name != ANY_NAMES && name.find(ANY_NAMES) != std::string_view::npos)
            return refused(pattern, "\"**\" must stand as a whole name, as in \"a/**/b\"");
        rule.components.push_back(component_of(name));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    rule.whole_path = rule.anchored || rule.components.size() > 1;
    return rule;
}

// The bytes of the character at `at`: a well-formed UTF-8 sequence, else one
// byte, so that "?" and "*" step over the same units in any name.
std::size_t char_len(std::string_view s, std::size_t at) {
    if (static_cast<unsigned char>(s[at]) < 0x80) return 1;
    const Utf8Char c = decode_utf8(s, at);
    return c.valid ? c.len : 1;
}

// "*" and "?" within one name. On a mismatch only the latest "*" takes one
// more character: what an earlier "*" could take instead, the later one can
// take as well, so no other choice is ever revisited and the cost stays
// within pattern length times name length. A literal is compared byte by
// byte; it is whole UTF-8 characters (patterns are checked) and each "*" step
// lands on a character's start, so literals only meet whole characters.
bool glob_matches(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, s = 0;
    std::size_t star_p = std::string_view::npos, star_s = 0;
    while (s < name.size()) {
        if (p < pattern.size()) {
            const char c = pattern[p];
            if (c == '*') {
                star_p = ++p;
                star_s = s;
                continue;
            }
            if (c == '?') {
                s += char_len(name, s);
                ++p;
                continue;
            }
            if (c == name[s]) {
                ++p;
                ++s;
                continue;
            }
        }
        if (star_p == std::string_view::npos) return false;
        star_s += char_len(name, star_s);
        s = star_s;
        p = star_p;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

inline bool component_matches(const ExcludeComponent& component, std::string_view name) {
    switch (component.kind) {
        case ExcludeComponentKind::Exact: return name == component.text;
        case ExcludeComponentKind::Suffix: return name.ends_with(component.text);
        // The first byte alone turns most names away, without a call.
        case ExcludeComponentKind::Prefix:
            return component.text.empty() || (!name.empty() && name[0] == component.text[0] && name.starts_with(component.text));
        case ExcludeComponentKind::Glob: return glob_matches(component.text, name);
        case ExcludeComponentKind::AnyNames: return true;
    }
    return false;
}

// The same walk one level up: "**" is the "*" of names and every other one
// takes exactly one name, so again only the latest "**" is ever moved on and
// the cost stays within (rule names) x (path names) name matches, however
// many "**".
bool path_matches(std::span<const ExcludeComponent> components, std::string_view path) {
    const std::size_t end = path.size() + 1;  // past the last name
    const auto next_name = [&](std::size_t at) {
        const std::size_t slash = path.find('/', at);
        return slash == std::string_view::npos ? end : slash + 1;
    };
    std::size_t p = 0, s = 0;
    std::size_t star_p = std::string_view::npos, star_s = 0;
    while (s < end) {
        if (p < components.size()) {
            if (components[p].kind == ExcludeComponentKind::AnyNames) {
                star_p = ++p;
                star_s = s;
                continue;
            }
            const std::size_t after = next_name(s);
            if (component_matches(components[p], path.substr(s, after - 1 - s))) {
                ++p;
                s = after;
                continue;
            }
        }
        if (star_p == std::string_view::npos) return false;
        star_s = next_name(star_s);
        s = star_s;
        p = star_p;
    }
    while (p < components.size() && components[p].kind == ExcludeComponentKind::AnyNames) ++p;
    return p == components.size();
}

// The byte every name the component matches ends in, if there is one.
std::optional<unsigned char> fixed_last_byte(const ExcludeComponent& component) {
    switch (component.kind) {
        case ExcludeComponentKind::Exact:
        case ExcludeComponentKind::Suffix:
        case ExcludeComponentKind::Glob:
            if (component.text.empty() || component.text.back() == '*' || component.text.back() == '?') return std::nullopt;
            return static_cast<unsigned char>(component.text.back());
        case ExcludeComponentKind::Prefix:
        case ExcludeComponentKind::AnyNames: return std::nullopt;
    }
    return std::nullopt;
}

// Whether the rule leaves out the entry, once its last byte has picked it.
bool rule_matches(const ExcludeRule& rule, std::string_view parent, std::string_view name, bool folder,
                  std::string_view& path) {
    if (rule.folders_only && !folder) return false;
    if (!rule.whole_path) return component_matches(rule.components.front(), name);
    const ExcludeComponent& last = rule.components.back();
    if (last.kind != ExcludeComponentKind::AnyNames && !component_matches(last, name)) return false;
    // Joined only once a path rule's last name fits, and into a buffer each
    // thread keeps, since the walk asks about every entry.
    if (path.empty()) {
        if (parent.empty()) {
            path = name;
        } else {
            thread_local std::string scratch;
            scratch.assign(parent);
            scratch += '/';
            scratch.append(name);
            path = scratch;
        }
    }
    return path_matches(rule.components, path);
}

std::string file_error(const std::string& path, std::string_view why) { return path + ": " + std::string(why); }

}  // namespace

std::expected<ExcludeRules, std::string> compile_exclude_rules(std::span<const std::string> patterns) {
    ExcludeRules rules;
    if (patterns.size() > MAX_EXCLUDE_RULES)
        return refused(patterns[MAX_EXCLUDE_RULES],
                       "more than " + std::to_string(MAX_EXCLUDE_RULES) + " exclude patterns");
    rules.rules.reserve(patterns.size());
    for (const std::string& pattern : patterns) {
        auto rule = compile_one(pattern);
        if (!rule) return std::unexpected(std::move(rule.error()));
        rules.any_whole_path = rules.any_whole_path || rule->whole_path;
        const auto index = static_cast<std::uint32_t>(rules.rules.size());
        if (const auto last = fixed_last_byte(rule->components.back())) rules.by_last_byte[*last].push_back(index);
        else rules.by_any_last_byte.push_back(index);
        rules.rules.push_back(std::move(*rule));
    }
    return rules;
}

std::expected<std::vector<std::string>, std::string> read_exclude_file(const std::string& path) {
    auto opened = open_regular_file(path, Links::Follow);
    if (!opened) {
        const OpenRegularError& e = opened.error();
        if (e.os_error != 0) return std::unexpected(file_error(path, std::strerror(e.os_error)));
        return std::unexpected(file_error(path, e.type == S_IFDIR ? std::strerror(EISDIR) : "not a regular file"));
    }
    std::string text;
    char block[1 << 16];
    for (;;) {
        const ssize_t n = read(opened->fd.get(), block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(file_error(path, std::strerror(errno)));
        if (n == 0) break;
        if (text.size() + static_cast<std::size_t>(n) > MAX_EXCLUDE_FILE_BYTES)
            return std::unexpected(file_error(path, "too large for a list of patterns (64 MiB)"));
        text.append(block, static_cast<std::size_t>(n));
    }
    if (text.find('\0') != std::string::npos) return std::unexpected(file_error(path, "not a text file (a NUL byte)"));
    std::vector<std::string> patterns;
    std::string_view rest = text;
    for (std::size_t line_no = 1; !rest.empty(); ++line_no) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!is_valid_utf8(line))
            return std::unexpected(file_error(path, "not a text file (line " + std::to_string(line_no) + " is not UTF-8)"));
        if (line.find_first_not_of(" \t") == std::string_view::npos || line.starts_with('#')) continue;
        patterns.emplace_back(line);
    }
    return patterns;
}

bool is_excluded(const ExcludeRules& rules, std::string_view parent, std::string_view name, bool folder) {
    std::string_view path;  // built by the first path rule that needs it
    if (!name.empty())
        for (const std::uint32_t r : rules.by_last_byte[static_cast<unsigned char>(name.back())])
            if (rule_matches(rules.rules[r], parent, name, folder, path)) return true;
    for (const std::uint32_t r : rules.by_any_last_byte)
        if (rule_matches(rules.rules[r], parent, name, folder, path)) return true;
    return false;
}
