#pragma once

// The name search: a search box text read once into a query, names matched
// against it, and the largest matches of a tree, plus the lines ombrel-scan
// prints for them. The results are computed from a tree and returned; caching
// them is the caller's business.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/file_tree.h"
#include "model/list_lines.h"
#include "model/node_sort.h"

inline constexpr std::size_t SEARCH_LIMIT = 100000;

// A search box text, read once: what it asks for and how names are compared.
struct SearchQuery {
    enum class Mode : std::uint8_t { Wildcard, ExactAscii, ExactUnicode, ContainsAscii, ContainsUnicode };
    Mode mode = Mode::ContainsAscii;
    // The trimmed text by the rule every name is compared by
    // (append_search_chars): each character lower-cased and folded on its
    // own, an invalid sequence its own bytes.
    std::u32string pattern;
    std::string lowered;      // `pattern` as bytes: the ASCII modes compare these
    bool ascii = true;        // `pattern` is all ASCII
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

// A buffer reused from one name to the next, so matching does not allocate
// per name.
struct MatchScratch {
    std::u32string chars;
};
bool name_matches(const SearchQuery& query, std::string_view name, MatchScratch& scratch);

struct SearchResults {
    std::vector<NodeId> nodes;  // at most the limit, in the order of `sort`
    std::size_t matched = 0;    // every match, also those past the limit
    bool too_many = false;      // more than the limit matched: `nodes` holds the largest
};
// Every live node but the root whose name matches `text` (folders and
// hard-link names too; never an entry the scan excluded, which was not read).
// The largest `limit` are kept (equal sizes: smaller ids first), size
// descending, then ordered by `sort` unless that is the default.
// Names are matched on all cores; the result does not depend on how many.
// Once `cancel` is set the rest of the names are skipped: the result is then
// partial.
SearchResults run_search(const FileTree& tree, std::string_view text, bool exact, SortState sort = {},
                         std::size_t limit = SEARCH_LIMIT, const std::atomic<bool>* cancel = nullptr);

// --search PATTERN [--exact]: "size<TAB>path" for every match, largest first.
// When more than SEARCH_LIMIT match, only the largest SEARCH_LIMIT are listed
// and a last line without a tab says so:
//   "too many results: showing the largest 100,000"
// A blank pattern prints nothing.
void write_search_lines(const FileTree& tree, std::string_view pattern, bool exact, const LineSink& line);
