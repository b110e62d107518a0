#pragma once

// The flat lists beside the folder tree: the largest files, the name search and
// the table of file types, plus the lines ombrel-scan prints for each. They are
// computed from a tree and returned; caching them (and dropping the cache when
// the tree's generation changes) is the caller's business.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/file_tree.h"
#include "model/file_types.h"
#include "model/node_sort.h"

inline constexpr std::size_t LARGEST_LIMIT = 1000;
inline constexpr std::size_t SEARCH_LIMIT = 100000;

// The `limit` largest files (not folders, deleted items, items inside a deleted
// folder or further hard-link names; never the root), in the order of `sort`.
// Equal sizes keep the smaller ids, so the list is the same on every run.
std::vector<NodeId> largest_files(const FileTree& tree, SortState sort = {}, std::size_t limit = LARGEST_LIMIT);

// A search box text, read once: what it asks for and how names are compared.
struct SearchQuery {
    enum class Mode : std::uint8_t { Wildcard, ExactAscii, ExactUnicode, ContainsAscii, ContainsUnicode };
    Mode mode = Mode::ContainsAscii;
    std::string lowered;      // the trimmed text, fully lower-cased
    std::u32string pattern;   // Wildcard: `lowered` as characters
    bool ascii = true;        // `lowered` is all ASCII
    // Wildcard patterns of one common form are matched directly: no "*"
    // (the whole name), one "*" at the end (a prefix) or at the start (a
    // suffix), only "*" (every name); every other takes the general matcher.
    enum class Shape : std::uint8_t { Whole, Prefix, Suffix, Any, General };
    Shape shape = Shape::General;
    // The pattern's first and last characters when they are neither "*" nor
    // "?" (else 0): a name whose first or last byte is ASCII and differs
    // from them cannot match, which settles most names from one byte.
    char32_t first_literal = 0;
    char32_t last_literal = 0;
};
// The query for `text` as typed, or nothing when it holds only white space.
// "*" or "?" anywhere make a wildcard pattern, whatever `exact` says.
std::optional<SearchQuery> make_search_query(std::string_view text, bool exact);

// Buffers reused from one name to the next, so matching does not allocate per
// name.
struct MatchScratch {
    std::string lowered;
    std::u32string chars;
};
bool name_matches(const SearchQuery& query, std::string_view name, MatchScratch& scratch);

struct SearchResults {
    std::vector<NodeId> nodes;  // at most the limit, in the order of `sort`
    std::size_t matched = 0;    // every match, also those past the limit
    bool too_many = false;      // more than the limit matched: `nodes` holds the largest
};
// Every live node but the root whose name matches `text` (folders and
// hard-link names too). The largest `limit` are kept (equal sizes: smaller ids
// first), size descending, then ordered by `sort` unless that is the default.
// Names are matched on all cores; the result does not depend on how many.
// Once `cancel` is set the rest of the names are skipped: the result is then
// partial.
SearchResults run_search(const FileTree& tree, std::string_view text, bool exact, SortState sort = {},
                         std::size_t limit = SEARCH_LIMIT, const std::atomic<bool>* cancel = nullptr);

// The type table of the whole scan (node 0): bytes and file count per
// extension, in the order of `sort`. The totals are extension_stats of node 0
// (types in the same order), counted on all cores.
std::vector<ExtStat> ext_table_rows(const FileTree& tree, SortState sort = {});
// The same from totals already made (the scan thread's `root_extensions`,
// which hold while the tree is unchanged), largest first as extension_stats
// gives them.
std::vector<ExtStat> ext_table_rows(std::vector<ExtStat> whole_scan, SortState sort = {});
// Stable ascending by the extension (Name, Extension: as UTF-8 bytes), the file
// count (Files, Count) or the bytes (any other key), then reversed when
// descending.
void sort_ext_rows(std::vector<ExtStat>& rows, SortState sort);

// ombrel-scan's list outputs. Each call of `line` receives one line ending in
// "\n"; returning false (a failed write) stops the output.
using LineSink = std::function<bool(std::string_view)>;

// --largest N: "size<TAB>path" for the `count` largest files, largest first;
// paths escaped as in the TSV export.
void write_largest_lines(const FileTree& tree, std::size_t count, const LineSink& line);
// --search PATTERN [--exact]: "size<TAB>path" for every match, largest first.
// When more than SEARCH_LIMIT match, only the largest SEARCH_LIMIT are listed
// and a last line without a tab says so:
//   "too many results: showing the largest 100,000"
// A blank pattern prints nothing.
void write_search_lines(const FileTree& tree, std::string_view pattern, bool exact, const LineSink& line);
// --types: "extension<TAB>bytes<TAB>files<TAB>share" per type, largest first,
// as the type table's default order. The extension is lower case without its
// dot, escaped as paths are; empty for files without one. The share of the
// scan's total size is a percentage with one decimal ("12.5%"), 0.0% when the
// scan is empty.
void write_type_lines(const FileTree& tree, const LineSink& line);
