#pragma once

// Which entries below a scanned root a scan leaves out. One engine serves the
// folder walk and the MFT reader: a rule is a pattern matched against the
// entry's path below the root.
//
//   *        any run of characters within one name (never "/")
//   ?        one character (one UTF-8 character) within one name
//   **       any number of whole names, none included ("a/**/b", "**/cache";
//            so "a/**" leaves out "a" itself too)
//   /x       a leading "/" anchors the rule at the scanned root
//   x/       a trailing "/" matches folders only
// A rule without a "/" (other than a trailing one) matches a name at any
// depth ("*.o", "node_modules"); one with a "/" inside matches the whole path
// below the root, from the root, as if it began with "/" ("a/b" is "/a/b";
// "**/a/b" finds it at any depth). Matching is byte-wise and case-sensitive,
// as names are; every other byte stands for itself (no escapes, no "[...]").
// Names are bytes: in one that is not UTF-8, "?" takes a byte that starts no
// UTF-8 character as one character.
//
// A rule matches the entry itself: what is inside a left-out folder is never
// read by the walk, so a reader that meets every entry anyway (the MFT) must
// leave out a matched folder's subtree itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t MAX_EXCLUDE_PATTERN_BYTES = 4096;
inline constexpr std::size_t MAX_EXCLUDE_RULES = 10'000;

// How one name of a rule is matched; the plain shapes skip the wildcard loop,
// since a walk asks about every entry.
enum class ExcludeComponentKind : std::uint8_t {
    Exact,     // no wildcard: the name itself
    Suffix,    // "*" then no wildcard ("*.o"): `text` is what follows the "*"
    Prefix,    // no wildcard then "*": `text` is what comes before it
    Glob,      // anything else with "*" or "?"
    AnyNames,  // "**"
};

struct ExcludeComponent {
    ExcludeComponentKind kind = ExcludeComponentKind::Exact;
    std::string text;
};

struct ExcludeRule {
    std::string pattern;  // as given
    std::string body;     // without the anchoring "/" and the trailing "/"
    bool anchored = false;
    bool folders_only = false;
    bool whole_path = false;  // matched against the path, not the name
    std::vector<ExcludeComponent> components;  // `body` split at "/"; one for a name rule
};

struct ExcludeRules {
    std::vector<ExcludeRule> rules;
    bool any_whole_path = false;  // else matching needs only the name
    // Most rules end in a fixed byte ("*.o", "node_modules", "a/**/b"): the
    // name's last byte picks the few worth trying, so twenty rules cost
    // about as much as one. Indexes into `rules`, filled by
    // compile_exclude_rules; `by_any_last_byte` holds the rest.
    std::array<std::vector<std::uint32_t>, 256> by_last_byte;
    std::vector<std::uint32_t> by_any_last_byte;
    bool empty() const { return rules.empty(); }
};

// The rules, or the first invalid pattern with the reason (empty, longer
// than MAX_EXCLUDE_PATTERN_BYTES, not UTF-8, a NUL byte, a "**" that is not
// a whole name, an empty name as in "a//b", nothing left but "/"), or more
// than MAX_EXCLUDE_RULES patterns.
std::expected<ExcludeRules, std::string> compile_exclude_rules(std::span<const std::string> patterns);

// One pattern a line; lines that are empty or only spaces and tabs, and lines
// starting with "#", are skipped, and a line's final "\r" is dropped (a name
// starting with "#" is still reachable as "**/#name"). A missing or
// unreadable file, one that is not a regular file (a FIFO would wait for a
// writer), or one that is not text (a NUL byte, not UTF-8) is refused with
// the reason, which names the file.
std::expected<std::vector<std::string>, std::string> read_exclude_file(const std::string& path);

// Whether the entry `name` in the folder at `parent` (its path below the
// root: "" for the root's own entries, else names joined by "/") is left out.
// Safe to call from many threads at once.
bool is_excluded(const ExcludeRules& rules, std::string_view parent, std::string_view name, bool folder);
