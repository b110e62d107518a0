#include "model/name_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "model/largest_nodes.h"
#include "model/id_chunks.h"
#include "text/format.h"
#include "text/lower_case.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace {

// ASCII letters folded to lower case, every other byte unchanged.
struct AsciiFold {
    unsigned char table[256];
    constexpr AsciiFold() : table{} {
        for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    }
    unsigned char operator()(char c) const { return table[static_cast<unsigned char>(c)]; }
};
constexpr AsciiFold fold;

bool is_ascii(std::string_view s) {
    unsigned char any = 0;
    for (const char c : s) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// `lowered` (lower-case ASCII) equals `name` ignoring ASCII letter case.
bool equal_ascii(std::string_view name, std::string_view lowered) {
    if (name.size() != lowered.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (fold(name[i]) != static_cast<unsigned char>(lowered[i])) return false;
    return true;
}

// Some run of `name` equals `lowered` (lower-case ASCII, not empty) ignoring
// ASCII letter case. A search over a tree reads the pool instead (PoolSearch).
bool contains_ascii(std::string_view name, std::string_view lowered) {
    const std::size_t m = lowered.size();
    for (std::size_t at = 0; at + m <= name.size(); ++at) {
        std::size_t i = 0;
        while (i < m && fold(name[at + i]) == static_cast<unsigned char>(lowered[i])) ++i;
        if (i == m) return true;
    }
    return false;
}

// Greedy matching with one restart point: on a mismatch the last "*" takes
// one more character and the rest is tried again from there. A "*" in the
// pattern is always the wildcard, also against a name holding "*" (Linux
// names may). `lower` gives a name character's lower-case form.
template <class P, class N, class Lower>
bool wildcard_match(const P* pat, std::size_t m, const N* name, std::size_t n, Lower lower) {
    constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    std::size_t p = 0, s = 0, star = NONE, mark = 0;
    while (s < n) {
        if (p < m && pat[p] != P('*') && (pat[p] == P('?') || pat[p] == lower(name[s]))) {
            ++p;
            ++s;
        } else if (p < m && pat[p] == P('*')) {
            star = p++;
            mark = s;
        } else if (star != NONE) {
            p = star + 1;
            s = ++mark;
        } else {
            return false;
        }
    }
    while (p < m && pat[p] == P('*')) ++p;
    return p == m;
}

// The pattern characters `pat` (no "*") against as many name characters.
template <class P, class N, class Lower>
bool same_run(const P* pat, const N* name, std::size_t m, Lower lower) {
    for (std::size_t i = 0; i < m; ++i)
        if (pat[i] != P('?') && pat[i] != lower(name[i])) return false;
    return true;
}

// The same answers as wildcard_match, taking a short cut for the shapes
// that need no search.
template <class P, class N, class Lower>
bool pattern_match(SearchQuery::Shape shape, const P* pat, std::size_t m, const N* name, std::size_t n, Lower lower) {
    using Shape = SearchQuery::Shape;
    switch (shape) {
        case Shape::Whole: return n == m && same_run(pat, name, m, lower);
        case Shape::Prefix: return n >= m - 1 && same_run(pat, name, m - 1, lower);
        case Shape::Suffix: return n >= m - 1 && same_run(pat + 1, name + (n - (m - 1)), m - 1, lower);
        case Shape::Any: return true;
        case Shape::General: break;
    }
    return wildcard_match(pat, m, name, n, lower);
}

bool wildcard_ascii(const SearchQuery& q, std::string_view name) {
    return pattern_match(q.shape, q.lowered.data(), q.lowered.size(), name.data(), name.size(),
                         [](char c) { return static_cast<char>(fold(c)); });
}

bool wildcard_chars(const SearchQuery& q, const std::u32string& name) {
    return pattern_match(q.shape, q.pattern.data(), q.pattern.size(), name.data(), name.size(),
                         [](char32_t c) { return c; });
}

// A query that is not ASCII holds a unit outside ASCII that some unit of the
// name must equal; an ASCII name's units are ASCII, so such names are passed
// over without a call into ICU. Otherwise the name goes through the same rule
// as the query (append_search_chars) and the units are compared.
template <SearchQuery::Mode MODE>
bool matches(const SearchQuery& q, std::string_view name, MatchScratch& scratch) {
    using Mode = SearchQuery::Mode;
    if constexpr (MODE == Mode::ContainsAscii) {
        return contains_ascii(name, q.lowered);
    } else if constexpr (MODE == Mode::ExactAscii) {
        return equal_ascii(name, q.lowered);
    } else if constexpr (MODE == Mode::Wildcard) {
        if (q.shape == SearchQuery::Shape::Any) return true;
        if (name.empty()) return false;  // a pattern with other than "*" needs a character
        // An ASCII byte is a character of its own and lower-cases to ASCII.
        const auto front = static_cast<unsigned char>(name.front()), back = static_cast<unsigned char>(name.back());
        if (q.first_literal != 0 && front < 0x80 && fold(name.front()) != q.first_literal) return false;
        if (q.last_literal != 0 && back < 0x80 && fold(name.back()) != q.last_literal) return false;
        if (is_ascii(name)) return q.ascii && wildcard_ascii(q, name);
        scratch.chars.clear();
        append_search_chars(scratch.chars, name);
        return wildcard_chars(q, scratch.chars);
    } else {
        if (is_ascii(name)) return false;
        scratch.chars.clear();
        append_search_chars(scratch.chars, name);
        if constexpr (MODE == Mode::ExactUnicode) return scratch.chars == q.pattern;
        else return std::u32string_view(scratch.chars).find(q.pattern) != std::u32string_view::npos;
    }
}

// One chunk of ids, name by name.
template <SearchQuery::Mode MODE>
void search_chunk(const FileTree& tree, const SearchQuery& q, const std::vector<std::uint8_t>& live,
                  Collector& out, NodeId first, NodeId end) {
    MatchScratch scratch;
    const std::uint8_t* const flags = tree.flags.data();
    const std::uint8_t* const alive = live.empty() ? nullptr : live.data();
    const std::uint32_t* const offsets = tree.name_offset.data();
    const std::uint16_t* const lengths = tree.name_len.data();
    const char* const names = tree.names.data();
    std::size_t found = 0;
    for (NodeId n = first; n < end; ++n) {
        if constexpr (MODE == SearchQuery::Mode::ExactAscii)
            if (lengths[n] != q.lowered.size()) continue;
        if (flags[n] & (NODE_DELETED | NODE_EXCLUDED)) continue;
        if (alive != nullptr && !alive[n]) continue;
        if (!matches<MODE>(q, std::string_view(names + offsets[n], lengths[n]), scratch)) continue;
        ++found;
        if (out.kept.wants(tree.size[n], n)) out.kept.add(tree.size[n], n);
    }
    out.matched += found;
}

// One chunk of ids read as one run of the pool (push_node writes the names
// in id order, back to back), for the queries that can rule out most names
// from their bytes alone, sixteen at a time:
//  - an ASCII substring: the query's first and last bytes must be there at
//    the right distance (ignoring bit 5, which tells ASCII letter cases
//    apart; what else that lets through is checked in full);
//  - any query that is not ASCII: an ASCII name lower-cases to ASCII, so
//    only names holding a byte above 0x7F can match.
// Only a hit costs a look at the nodes; after a name is settled the search
// goes on at the next one.
template <SearchQuery::Mode MODE>
class PoolSearch {
public:
    static constexpr bool SUBSTRING = MODE == SearchQuery::Mode::ContainsAscii;

    PoolSearch(const FileTree& tree, const SearchQuery& q, const std::vector<std::uint8_t>& live, Collector& out,
               NodeId first, NodeId end)
        : tree_(tree), q_(q), live_(live), out_(out), from_(first), end_(end) {}

    void run() {
        const std::uint32_t* const offsets = tree_.name_offset.data();
        // A hit at `at` reads up to at + span.
        const std::size_t span = SUBSTRING ? q_.lowered.size() : 1;
        std::size_t at = offsets[from_];
        const std::size_t stop = std::size_t{offsets[end_ - 1]} + tree_.name_len[end_ - 1];
        if (stop - at < span) return;
        const char* const pool = tree_.names.data();
#if defined(__SSE2__)
        const __m128i case_bit = _mm_set1_epi8(0x20);
        const __m128i head = _mm_set1_epi8(static_cast<char>(q_.lowered.front() | 0x20));
        const __m128i tail = _mm_set1_epi8(static_cast<char>(q_.lowered.back() | 0x20));
        while (at + (span - 1) + 16 <= stop) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pool + at));
            unsigned mask;
            if constexpr (SUBSTRING) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pool + at + span - 1));
                mask = static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, case_bit), head),
                                                    _mm_cmpeq_epi8(_mm_or_si128(b, case_bit), tail))));
            } else {
                mask = static_cast<unsigned>(_mm_movemask_epi8(a));  // the high bit of every byte
            }
            for (; mask != 0; mask &= mask - 1) try_at(pool, at + static_cast<std::size_t>(__builtin_ctz(mask)));
            at = std::max(at + 16, resume_);
        }
#endif
        for (; at + span <= stop; ++at)
            if (SUBSTRING || static_cast<unsigned char>(pool[at]) >= 0x80) try_at(pool, at);
    }

private:
    void try_at(const char* pool, std::size_t at) {
        if (at < resume_) return;
        const std::size_t m = q_.lowered.size();
        if constexpr (SUBSTRING) {
            for (std::size_t i = 0; i < m; ++i)
                if (fold(pool[at + i]) != static_cast<unsigned char>(q_.lowered[i])) return;
        }
        // The name holding the hit's first byte: the last one starting at or
        // before it. Hits come in rising order, often a few names apart, so
        // the search gallops from the last one before it halves.
        const std::uint32_t* const offsets = tree_.name_offset.data();
        std::size_t low = from_, step = 1;
        while (low + step < end_ && offsets[low + step] <= at) {
            low += step;
            step *= 2;
        }
        const std::size_t high = std::min<std::size_t>(end_, low + step);
        const auto n = static_cast<NodeId>(std::upper_bound(offsets + low, offsets + high, at) - offsets - 1);
        from_ = n;
        const std::size_t name_end = std::size_t{offsets[n]} + tree_.name_len[n];
        if (SUBSTRING && at + m > name_end) return;  // runs into the next name
        resume_ = name_end;
        if ((tree_.flags[n] & (NODE_DELETED | NODE_EXCLUDED)) || (!live_.empty() && !live_[n])) return;
        if constexpr (!SUBSTRING)
            if (!matches<MODE>(q_, std::string_view(pool + offsets[n], tree_.name_len[n]), scratch_)) return;
        ++out_.matched;
        if (out_.kept.wants(tree_.size[n], n)) out_.kept.add(tree_.size[n], n);
    }

    const FileTree& tree_;
    const SearchQuery& q_;
    const std::vector<std::uint8_t>& live_;
    Collector& out_;
    MatchScratch scratch_;
    NodeId from_;  // no hit lies in a name before this one
    NodeId end_;
    std::size_t resume_ = 0;  // the end of the last name settled
};

}  // namespace

std::optional<SearchQuery> make_search_query(std::string_view text, bool exact) {
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    SearchQuery q;
    append_search_chars(q.pattern, trimmed);
    for (const char32_t unit : q.pattern) {
        if (const std::string bytes = search_unit_bytes(unit); !bytes.empty()) q.lowered += bytes;
        else append_utf8(q.lowered, unit);
    }
    q.ascii = is_ascii(q.lowered);
    using Mode = SearchQuery::Mode;
    if (trimmed.find_first_of("*?") != std::string_view::npos) {
        q.mode = Mode::Wildcard;
        const std::size_t stars = static_cast<std::size_t>(std::count(q.pattern.begin(), q.pattern.end(), U'*'));
        using Shape = SearchQuery::Shape;
        q.shape = stars == 0                        ? Shape::Whole
                  : stars == q.pattern.size()       ? Shape::Any
                  : stars > 1                       ? Shape::General
                  : q.pattern.back() == U'*'        ? Shape::Prefix
                  : q.pattern.front() == U'*'       ? Shape::Suffix
                                                    : Shape::General;
        const auto literal = [](char32_t c) { return c == U'*' || c == U'?' ? char32_t{0} : c; };
        q.first_literal = literal(q.pattern.front());
        q.last_literal = literal(q.pattern.back());
    } else if (exact) {
        q.mode = q.ascii ? Mode::ExactAscii : Mode::ExactUnicode;
    } else {
        q.mode = q.ascii ? Mode::ContainsAscii : Mode::ContainsUnicode;
    }
    return q;
}

bool name_matches(const SearchQuery& q, std::string_view name, MatchScratch& scratch) {
    using Mode = SearchQuery::Mode;
    switch (q.mode) {
        case Mode::Wildcard: return matches<Mode::Wildcard>(q, name, scratch);
        case Mode::ExactAscii: return matches<Mode::ExactAscii>(q, name, scratch);
        case Mode::ExactUnicode: return matches<Mode::ExactUnicode>(q, name, scratch);
        case Mode::ContainsAscii: return matches<Mode::ContainsAscii>(q, name, scratch);
        case Mode::ContainsUnicode: return matches<Mode::ContainsUnicode>(q, name, scratch);
    }
    return false;
}

SearchResults run_search(const FileTree& tree, std::string_view text, bool exact, SortState sort, std::size_t limit,
                         const std::atomic<bool>* cancel) {
    SearchResults results;
    const std::optional<SearchQuery> query = make_search_query(text, exact);
    if (!query) return results;
    const std::vector<std::uint8_t> live = live_mask(tree);
    const auto search = [&]<SearchQuery::Mode MODE>() {
        return collect_largest(
            tree.node_count(), std::max<std::size_t>(limit, 1), std::size_t{1} << 16,
            [&](NodeId first, NodeId end, Collector& c) {
                if (MODE == SearchQuery::Mode::ContainsAscii || !query->ascii)
                    PoolSearch<MODE>(tree, *query, live, c, first, end).run();
                else
                    search_chunk<MODE>(tree, *query, live, c, first, end);
            },
            &results.matched, cancel);
    };
    using Mode = SearchQuery::Mode;
    switch (query->mode) {
        case Mode::Wildcard: results.nodes = search.template operator()<Mode::Wildcard>(); break;
        case Mode::ExactAscii: results.nodes = search.template operator()<Mode::ExactAscii>(); break;
        case Mode::ExactUnicode: results.nodes = search.template operator()<Mode::ExactUnicode>(); break;
        case Mode::ContainsAscii: results.nodes = search.template operator()<Mode::ContainsAscii>(); break;
        case Mode::ContainsUnicode: results.nodes = search.template operator()<Mode::ContainsUnicode>(); break;
    }
    if (results.nodes.size() > limit) results.nodes.resize(limit);
    results.too_many = results.matched > limit;
    if (sort != SortState{}) sort_nodes(tree, results.nodes, sort);
    return results;
}

void write_search_lines(const FileTree& tree, std::string_view pattern, bool exact, const LineSink& line) {
    const SearchResults found = run_search(tree, pattern, exact);
    for (const NodeId n : found.nodes)
        if (!line(size_path_line(tree, n))) return;
    if (found.too_many) line("too many results: showing the largest " + format_count(SEARCH_LIMIT) + "\n");
}
