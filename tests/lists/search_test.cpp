#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lists/list_trees.h"
#include "model/name_search.h"

namespace {

struct NameCase {
    const char* query;
    bool exact;
    const char* name;
    bool match;
};

void expect_cases(const std::vector<NameCase>& cases) {
    MatchScratch scratch;
    for (const NameCase& c : cases) {
        const auto q = make_search_query(c.query, c.exact);
        ASSERT_TRUE(q) << c.query;
        EXPECT_EQ(name_matches(*q, c.name, scratch), c.match)
            << "query \"" << c.query << "\" exact " << c.exact << " name \"" << c.name << "\"";
    }
}

TEST(SearchNames, SubstringAndExact) {
    expect_cases({
        {"mp4", false, "Movie.MP4", true},
        {"mp4", false, "mp4tools", true},
        {"mp4", false, "MP3.mp", false},
        {"mp4", false, "m p4", false},
        {"MP4", false, "clip.mp4", true},
        {"mp4", true, "mp4", true},
        {"mp4", true, "MP4", true},
        {"mp4", true, "Movie.MP4", false},
        {"mp4", true, "mp4tools", false},
        {"mp4", true, "mp", false},
        {"  report  ", false, "my_report.pdf", true},  // trimmed, as the box holds it
        {"\u3000report\t", true, "Report", true},        // ideographic space trimmed too
        {"a b", false, "a b.txt", true},                // inner spaces stay
        {"a b", false, "ab.txt", false},
        {"ana", false, "banana", true},                // a candidate that fails first
        {"aab", false, "aaab", true},
    });
}

TEST(SearchNames, Wildcards) {
    expect_cases({
        {"*.mp4", false, "Movie.MP4", true},
        {"*.mp4", true, "Movie.MP4", true},  // wildcards win over Exact
        {"*.mp4", false, ".mp4", true},
        {"*.mp4", false, "a.mp4.part", false},
        {"*.mp4", false, "mp4", false},
        {"?.jpg", false, "a.jpg", true},
        {"?.jpg", false, "ab.jpg", false},
        {"?.jpg", false, ".jpg", false},
        {"IMG_00?", false, "img_001", true},
        {"IMG_00?", false, "img_0012.jpg", false},  // the whole name must match
        {"*", false, "anything at all", true},
        {"*", false, "*x", true},      // a "*" in the pattern is always the wildcard,
        {"a*", false, "a*b", true},    // also where the name holds one
        {"a*b*", false, "a*xb", true},   // the general matcher too
        {"*b*", false, "a*b", true},
        {"a?c", false, "a?c", true},
        {"a?c", false, "abc", true},
        {"**", false, "x", true},
        {"a*", false, "ba", false},
        // The first try of the star fails and it must take more.
        {"*ab", false, "aab", true},
        {"a*bc", false, "abxbc", true},
        {"*x*yz", false, "xaxyyz", true},
        {"*x*yz", false, "xaxyyzq", false},
        {"a*b*c", false, "aXbYbZc", true},
        {"a*b*c", false, "aXcYb", false},
    });
}

TEST(SearchNames, WildcardCharactersAreCodePoints) {
    expect_cases({
        {"?.jpg", false, "\u00e9.jpg", true},     // é precomposed: one character
        {"?.jpg", false, "e\u0301.jpg", false},   // e + combining acute: two
        {"??.jpg", false, "e\u0301.jpg", true},
        {"?.jpg", false, "\U0001F600.jpg", true}, // beyond U+FFFF: still one
        {"?.jpg", false, "\u0130.jpg", false},    // İ lower-cases to i + U+0307
        {"??.jpg", false, "\u0130.jpg", true},
        {"i?.jpg", false, "\u0130.jpg", true},
        {"?.jpg", false, "\xFF.jpg", true},       // an invalid byte is one character
        {"?.jpg", false, "\xE6\x97.jpg", true},   // a cut sequence too
        {"K*", false, "\u212Aelvin", true},       // KELVIN SIGN lower-cases to k
        {"*\u00e9*", false, "CAF\u00c9.txt", true},
        {"\u65e5\u672c*", false, "\u65e5\u672c\u8a9e.txt", true},
        {"\u65e5\u672c*", false, "nihon.txt", false},
    });
}

TEST(SearchNames, FullUnicodeLowerCasing) {
    expect_cases({
        // German: ẞ lower-cases to ß; ß is not SS.
        {"stra\u00dfe", false, "STRA\u1E9EE.txt", true},
        {"stra\u00dfe", false, "Stra\u00dfe", true},
        {"stra\u00dfe", false, "STRASSE", false},
        {"STRASSE", false, "Stra\u00dfe", false},
        {"STRASSE", false, "strasse.doc", true},
        {"STRA\u00dfE", true, "stra\u00dfe", true},
        {"STRA\u00dfE", true, "stra\u00dfe.txt", false},
        // Turkish dotted İ becomes i + U+0307 (root locale), never plain i.
        {"\u0130stanbul", false, "\u0130STANBUL.txt", true},
        {"\u0130stanbul", false, "istanbul", false},
        {"\u0130stanbul", true, "i\u0307stanbul", true},
        {"istanbul", false, "\u0130stanbul", false},
        {"istanbul", false, "ISTANBUL", true},
        // Σ, σ and the final ς are one letter to the search, wherever they
        // stand in the query or the name: ΟΔΟΣ finds a name as it is written.
        {"\u039f\u0394\u039f\u03a3", false, "\u039f\u0394\u039f\u03a3", true},
        {"\u039f\u0394\u039f\u03a3", false, "\u039f\u0394\u039f\u03a3 \u03a3\u039f\u03a6\u0399\u0391", true},
        {"\u039f\u0394\u039f\u03a3", false, "\u039f\u0394\u039f\u03a3.txt", true},        // ΟΔΟΣ.txt
        {"\u039f\u0394\u039f\u03a3", false, "\u03bf\u03b4\u03bf\u03c2.txt", true},        // οδος.txt
        {"\u039f\u0394\u039f\u03a3", false, "\u03bf\u03b4\u03bf\u03c3.txt", true},        // οδοσ.txt
        {"\u03bf\u03b4\u03bf\u03c2", false, "\u039f\u0394\u039f\u03a3.txt", true},
        {"\u03bf\u03b4\u03bf\u03c3", false, "\u039f\u0394\u039f\u03a3.txt", true},
        {"\u039f\u0394\u039f\u03a3", false, "\u039f\u0394\u039f.txt", false},
        {"\u03bf\u03b4\u03bf\u03c3", true, "\u039f\u0394\u039f\u03a3", true},
        {"\u039f\u0394\u039f\u03a3", true, "\u03bf\u03b4\u03bf\u03c2", true},
        {"\u039f\u0394\u039f\u03a3", true, "\u039f\u0394\u039f\u03a3.txt", false},
        {"\u03a3", false, "\u03c2", true},
        // Wildcards go by the same rule.
        {"*\u03c3", false, "\u039f\u0394\u039f\u03a3", true},
        {"*\u03c2", false, "\u039f\u0394\u039f\u03a3", true},
        {"\u039f\u0394\u039f\u03a3.*", false, "\u03bf\u03b4\u03bf\u03c2.txt", true},
        {"\u039f\u0394\u039f\u03a3?txt", false, "\u03bf\u03b4\u03bf\u03c2.txt", true},
        {"\u65e5\u672c", false, "\u65e5\u672c\u8a9e.txt", true},
        {"\u65e5\u672c", false, "nihon.txt", false},
        {"\u0444\u043e\u0442\u043e", false, "\u0424\u041e\u0422\u041e_2021.jpg", true},
    });
}

TEST(SearchNames, AwkwardQueries) {
    for (const char* blank : {"", "   ", "\t\n", "\u3000\u00a0 "}) EXPECT_FALSE(make_search_query(blank, false)) << blank;
    const std::string long_x(10'000, 'x');
    const std::string long_star(10'000, '*');
    const std::string long_any(10'000, '?');
    expect_cases({
        {long_x.c_str(), false, long_x.c_str(), true},
        {long_x.c_str(), false, long_x.substr(1).c_str(), false},
        {long_x.c_str(), true, long_x.c_str(), true},
        {long_star.c_str(), false, "anything", true},
        {long_any.c_str(), false, long_x.c_str(), true},
        {long_any.c_str(), false, "short", false},
        // Invalid UTF-8 is the bytes it is, in the query as in names: it
        // matches the same bytes only, never another invalid byte or U+FFFD.
        {"a\xFF" "b", false, "xA\xFF" "Bx", true},
        {"a\xFF" "b", true, "A\xFF" "B", true},
        {"a\xFF" "b", false, "xa\xFE" "bx", false},
        {"a\xFF" "b", false, "a\uFFFDb", false},
        {"a\uFFFD" "b", false, "a\xFF" "b", false},
        {"a\xFF" "b", false, "ab", false},
        {"a\xFF" "b", true, "A\xC0" "B", false},
        {"\xFF", false, "x\xFF.txt", true},
        {"\xFF", false, "x\xFE.txt", false},
        {"\xE6\x97", false, "\xE6\x97.txt", true},
        {"\xE6\x97", false, "\xE6\x97\xA5.txt", false},   // 日: the bytes begin a character there
        {"\xFF*", false, "\xFF.jpg", true},
        {"\xFF*", false, "\xFE.jpg", false},
        {"?.jpg", false, "\xFF\xFE.jpg", false},           // two invalid bytes: two characters
    });
}

TEST(Search, TreeRules) {
    // 1 mp4 folder, 2 Movie.MP4 in it, 3 mp4tools, 4 clip.mp4 (a second name),
    // 5 gone/ (deleted later) with 6 old.mp4, 7 lost.mp4 (deleted later).
    FileTree t = list_tree([](FileTree& t) {
        t.push_node(0, "mp4", 0, 0, 0, NODE_DIR);
        t.push_node(1, "Movie.MP4", 500, 0, 0, 0);
        t.push_node(0, "mp4tools", 20, 0, 0, 0);
        t.push_node(1, "clip.mp4", 500, 0, 0, NODE_HARDLINK);
        t.push_node(0, "gone", 0, 0, 0, NODE_DIR);
        t.push_node(5, "old.mp4", 900, 0, 0, 0);
        t.push_node(0, "lost.mp4", 800, 0, 0, 0);
    }, "/mp4");
    EXPECT_EQ(run_search(t, "mp4", false).nodes, (std::vector<NodeId>{6, 7, 1, 2, 4, 3}));
    EXPECT_EQ(run_search(t, "*", false).nodes.size(), 7u);  // every node but the root
    EXPECT_EQ(run_search(t, "MP4", true).nodes, (std::vector<NodeId>{1}));
    EXPECT_EQ(run_search(t, "*.mp4", true).nodes, (std::vector<NodeId>{6, 7, 2, 4}));

    t.mark_deleted(5);
    t.mark_deleted(7);
    const SearchResults after = run_search(t, "mp4", false);
    EXPECT_EQ(after.nodes, (std::vector<NodeId>{1, 2, 4, 3}));  // old.mp4 went with its folder
    EXPECT_EQ(after.matched, 4u);
    EXPECT_FALSE(after.too_many);
    EXPECT_TRUE(run_search(t, " \u3000 ", false).nodes.empty());
}

TEST(Search, ExcludedEntriesAreNotFound) {
    // Every kind of query (substring, exact, wildcard, non-ASCII) takes its
    // own way through the names; none may list an entry the scan left out.
    FileTree t = list_tree([](FileTree& t) {
        t.push_node(0, "node_modules", 0, 0, 0, NODE_DIR | NODE_EXCLUDED);  // 1
        t.push_node(0, "module.o", 0, 0, 0, NODE_EXCLUDED);                 // 2
        t.push_node(0, "module.c", 30, 0, 0, 0);                            // 3
        t.push_node(0, "модуль.o", 0, 0, 0, NODE_EXCLUDED);                 // 4
        t.push_node(0, "модуль.c", 20, 0, 0, 0);                            // 5
    });
    EXPECT_EQ(run_search(t, "module", false).nodes, (std::vector<NodeId>{3}));
    EXPECT_EQ(run_search(t, "module.o", true).nodes, std::vector<NodeId>{});
    EXPECT_EQ(run_search(t, "*.o", false).nodes, std::vector<NodeId>{});
    EXPECT_EQ(run_search(t, "*", false).nodes, (std::vector<NodeId>{3, 5}));
    EXPECT_EQ(run_search(t, "МОДУЛЬ", false).nodes, (std::vector<NodeId>{5}));
    const SearchResults all = run_search(t, "mod", false);
    EXPECT_EQ(all.matched, 1u);
}

TEST(Search, SubstringNeverSpansTwoNames) {
    // The names lie back to back in one pool: "zab" then "cabc" reads
    // "zabcabc", where "abc" first appears across the two.
    FileTree t = list_tree([](FileTree& t) {
        t.push_node(0, "zab", 1, 0, 0, 0);   // 1
        t.push_node(0, "cabc", 2, 0, 0, 0);  // 2
        t.push_node(0, "de", 3, 0, 0, 0);    // 3
        t.push_node(0, "F", 4, 0, 0, 0);     // 4
    });
    EXPECT_EQ(run_search(t, "abc", false).nodes, (std::vector<NodeId>{2}));
    EXPECT_TRUE(run_search(t, "cd", false).nodes.empty());
    EXPECT_TRUE(run_search(t, "ef", false).nodes.empty());
    EXPECT_EQ(run_search(t, "f", false).nodes, (std::vector<NodeId>{4}));
}

TEST(Search, NamesAtTheEndsOfTheirRun) {
    // The first and the last name of the tree, where a search reading many
    // bytes at a time starts and stops; once with a run shorter than one
    // such read and once longer.
    for (const std::size_t middle : {std::size_t{0}, std::size_t{40}}) {
        FileTree t = list_tree([&](FileTree& t) {
            t.push_node(0, "Ab\xFF", 1, 0, 0, 0);
            for (std::size_t i = 0; i < middle; ++i) t.push_node(0, "zzzz", 2, 0, 0, 0);
            t.push_node(0, "cAB\xFE", 3, 0, 0, 0);
        });
        const NodeId last = static_cast<NodeId>(t.node_count() - 1);
        EXPECT_EQ(run_search(t, "ab", false).nodes, (std::vector<NodeId>{last, 1})) << middle;
        // An invalid byte is itself, in the query and in names alike.
        EXPECT_EQ(run_search(t, "b\xFE", false).nodes, (std::vector<NodeId>{last})) << middle;
        EXPECT_EQ(run_search(t, "\xFF", false).nodes, (std::vector<NodeId>{1})) << middle;
        EXPECT_EQ(run_search(t, "cab\xFE", false).nodes, (std::vector<NodeId>{last})) << middle;
        EXPECT_EQ(run_search(t, "cab\xFF", false).nodes, std::vector<NodeId>{}) << middle;
        EXPECT_EQ(run_search(t, "\xFF", true).nodes, std::vector<NodeId>{}) << middle;
        EXPECT_EQ(run_search(t, "*\xFF", false).nodes, (std::vector<NodeId>{1})) << middle;
        EXPECT_EQ(run_search(t, "*\xFE", false).nodes, (std::vector<NodeId>{last})) << middle;
        EXPECT_EQ(run_search(t, "ab?", true).nodes, (std::vector<NodeId>{1})) << middle;
    }
}

TEST(Search, TreeSearchAgreesWithMatchingEachName) {
    // A few hundred thousand names from a small alphabet full of traps (both
    // cases, ß and ẞ, İ, Σ, combining marks, emoji, invalid bytes, "*", "?",
    // tabs), some deleted, against queries of every kind: the tree search
    // (which reads the pool sixteen bytes at a time and on several cores)
    // must find exactly the live nodes whose names match one by one.
    const char* const pieces[] = {"a", "B", "ab", "AB", "c", "\u00df", "\u1e9e", "\u0130", "i", "\u03a3", "\u03c3",
                                  "\u03c2", "e\u0301", "\U0001F600", "\xFF", "\xFE", "\xE6\x97", "*", "?", "\t",
                                  ".", "mp4", "MP4", "\u65e5", "\u672c"};
    std::uint32_t r = 12345;
    const auto next = [&] { return r = r * 1664525u + 1013904223u; };
    FileTree t = list_tree([&](FileTree& t) {
        for (std::size_t i = 0; i < 300'000; ++i) {
            std::string name;
            const std::size_t parts = 1 + (next() >> 8) % 5;
            for (std::size_t k = 0; k < parts; ++k) name += pieces[(next() >> 8) % std::size(pieces)];
            const NodeId parent = i > 10 && (next() >> 8) % 50 == 0 ? static_cast<NodeId>(1 + (next() >> 8) % 10) : 0;
            t.push_node(parent, name, (next() >> 8) % 1000, 0, 0, i < 10 ? NODE_DIR : 0);
        }
    });
    t.mark_deleted(3);
    t.mark_deleted(500);
    std::vector<std::uint8_t> live(t.node_count(), 1);
    for (NodeId n = 1; n < t.node_count(); ++n) live[n] = live[t.parent[n]] && !t.is_deleted(n);

    const std::pair<const char*, bool> queries[] = {
        {"ab", false}, {"a", false}, {"bc", false}, {"mp4", false}, {"MP4.", false}, {"ab", true},
        {"\u00df", false}, {"\u1e9e", false}, {"\u0130", false}, {"i\u0307", false}, {"\u03c3", false},
        {"\u03c2", false}, {"\u65e5\u672c", false}, {"\xFF", false}, {"\u00dfa", true}, {"*.mp4", false},
        {"?", false}, {"??", false}, {"a*b", false}, {"*\u03c3", false}, {"\u00df*", false}, {"*a*b*", false},
        {"b\ta", false}, {"e\u0301", false}, {"\U0001F600?", false}, {"\u03a3", false}, {"a\u03a3", true},
        {"\xFE", false}, {"\xE6\x97", false}, {"*\xFF?", false},
    };
    MatchScratch scratch;
    for (const auto& [text, exact] : queries) {
        const auto q = make_search_query(text, exact);
        ASSERT_TRUE(q);
        std::vector<NodeId> expected;
        for (NodeId n = 1; n < t.node_count(); ++n)
            if (live[n] && name_matches(*q, t.name(n), scratch)) expected.push_back(n);
        SearchResults got = run_search(t, text, exact, {}, t.node_count());
        std::sort(got.nodes.begin(), got.nodes.end());
        EXPECT_EQ(got.nodes, expected) << text;
        EXPECT_EQ(got.matched, expected.size()) << text;
    }
}

TEST(Search, OrderThenTableSort) {
    FileTree t = list_tree([](FileTree& t) {
        t.push_node(0, "b.log", 10, 0, 0, 0);    // 1
        t.push_node(0, "a.log", 30, 0, 0, 0);    // 2
        t.push_node(0, "c.log", 10, 0, 0, 0);    // 3
        t.push_node(0, "D.log", 20, 0, 0, 0);    // 4
    });
    EXPECT_EQ(run_search(t, "log", false).nodes, (std::vector<NodeId>{2, 4, 1, 3}));  // equal sizes: id order
    EXPECT_EQ(run_search(t, "log", false, {SortKey::Name, false}).nodes, (std::vector<NodeId>{2, 1, 3, 4}));
    EXPECT_EQ(run_search(t, "log", false, {SortKey::Size, false}).nodes, (std::vector<NodeId>{1, 3, 4, 2}));
}

// Once cancelled a search reads no more names: set before it starts, it finds nothing.
TEST(Search, StopsWhenCancelled) {
    FileTree t = list_tree([](FileTree& t) {
        for (int i = 0; i < 200000; ++i) t.push_node(0, "match" + std::to_string(i), 1, 0, 0, 0);
    });
    std::atomic<bool> cancel = false;
    EXPECT_EQ(run_search(t, "match", false, {}, SEARCH_LIMIT, &cancel).matched, 200000u);
    cancel = true;
    const SearchResults stopped = run_search(t, "match", false, {}, SEARCH_LIMIT, &cancel);
    EXPECT_EQ(stopped.matched, 0u);
    EXPECT_TRUE(stopped.nodes.empty());
}

TEST(Search, CapKeepsTheLargest) {
    // SEARCH_LIMIT + 50 matching files of distinct sizes, in shuffled id order,
    // and one that does not match.
    const std::size_t count = SEARCH_LIMIT + 50;
    FileTree t = list_tree([&](FileTree& t) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t size = (i * 7919) % count;  // a permutation of 0 .. count - 1
            t.push_node(0, "f" + std::to_string(i) + ".dat", size, 0, 0, 0);
        }
        t.push_node(0, "other", 1u << 30, 0, 0, 0);
    });
    const SearchResults r = run_search(t, "*.dat", false);
    EXPECT_TRUE(r.too_many);
    EXPECT_EQ(r.matched, count);
    ASSERT_EQ(r.nodes.size(), SEARCH_LIMIT);
    for (std::size_t i = 0; i < r.nodes.size(); ++i) ASSERT_EQ(t.size[r.nodes[i]], count - 1 - i) << i;

    const SearchResults exact_limit = run_search(t, "*.dat", false, {}, count);
    EXPECT_FALSE(exact_limit.too_many);
    EXPECT_EQ(exact_limit.nodes.size(), count);
}

TEST(Search, SameResultOnOneCoreAndOnMany) {
    // Enough nodes for many chunks, names and sizes repeating so ties abound.
    FileTree t = list_tree([](FileTree& t) {
        for (std::size_t i = 0; i < 300'000; ++i)
            t.push_node(0, (i % 3 ? "clip" : "CLIP\u00c9") + std::to_string(i % 1000), i % 17, 0, 0, 0);
    });
    for (const char* q : {"clip", "clip\u00e9", "*9", "clip1?"}) {
        SearchResults one, many;
        tbb::task_arena(1).execute([&] { one = run_search(t, q, false, {}, 5000); });
        tbb::task_arena(tbb::task_arena::automatic).execute([&] { many = run_search(t, q, false, {}, 5000); });
        EXPECT_EQ(one.nodes, many.nodes) << q;
        EXPECT_EQ(one.matched, many.matched) << q;
        EXPECT_GT(one.matched, 0u) << q;
    }
}

}  // namespace
