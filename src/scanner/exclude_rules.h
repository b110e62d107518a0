#pragma once

// Which entries below a scanned root a scan leaves out. One engine serves the
// folder walk and the MFT reader: a rule is a pattern matched against the
// entry's path below the root.
//
//   *        any run of characters within one name (never "/")
//   ?        one character (one UTF-8 character) within one name
//   **       any number of whole names, none included ("a/**/b", "**/cache")
//   /x       a leading "/" anchors the rule at the scanned root
//   x/       a trailing "/" matches folders only
// A rule without a "/" (other than a trailing one) matches a name at any
// depth ("*.o", "node_modules"); one with a "/" inside matches the whole path
// below the root. Matching is byte-wise and case-sensitive, as names are.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t MAX_EXCLUDE_PATTERN_BYTES = 4096;
inline constexpr std::size_t MAX_EXCLUDE_RULES = 10'000;

struct ExcludeRule {
    std::string pattern;  // as given
    std::string body;     // without the anchoring "/" and the trailing "/"
    bool anchored = false;
    bool folders_only = false;
    bool whole_path = false;  // matched against the path, not the name
};

struct ExcludeRules {
    std::vector<ExcludeRule> rules;
    bool any_whole_path = false;  // else matching needs only the name
    bool empty() const { return rules.empty(); }
};

// The rules, or the first invalid pattern with the reason (empty, longer
// than MAX_EXCLUDE_PATTERN_BYTES, not UTF-8, a "**" that is not a whole name,
// nothing left but "/").
std::expected<ExcludeRules, std::string> compile_exclude_rules(std::span<const std::string> patterns);

// One pattern a line; blank lines and lines starting with "#" are skipped.
// A missing or unreadable file, or one that is not text (a NUL byte, not
// UTF-8), is refused with the reason.
std::expected<std::vector<std::string>, std::string> read_exclude_file(const std::string& path);

// Whether the entry `name` in the folder at `parent` (its path below the
// root: "" for the root's own entries, else names joined by "/") is left out.
bool is_excluded(const ExcludeRules& rules, std::string_view parent, std::string_view name, bool folder);
