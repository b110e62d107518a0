/*
 * Checks compiled exclude rules against a regex oracle built from the pattern syntax alone. In
 * that syntax "*" and "?" work within one name and "**" stands for any number of names. A leading
 * "/" anchors a pattern and a trailing "/" limits it to folders. A pattern holding a "/" matches
 * the whole path, any other matches only the last name. Further cases cover invalid patterns and
 * the rule-count limit, patterns that would make a backtracking matcher slow, concurrent queries
 * and the parsing of pattern files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "scanner/exclude_rules.h"
#include "temp_tree.h"

namespace {

// An oracle written from the documented rules alone. The subject and the
// pattern become lowercase hex, two digits a byte, so std::regex never meets
// a byte above 0x7F; every regex piece takes whole byte pairs. A character is
// a well-formed UTF-8 sequence (Unicode's table of them), else one byte.
const std::string CONT = "[89ab][0-9a-f]";
// One alternative for each row of the well-formed UTF-8 table. The rows are ASCII, C2–DF lead
// bytes, E0 with A0–BF, E1–EC and EE–EF, ED with 80–9F, F0 with 90–BF, F1–F3 and F4 with 80–8F.
// The ED row leaves out surrogates, so "ED A0 80" is not one character.
const std::string WELL_FORMED = "(?:[0-7][0-9a-f]"
                                "|(?:c[2-9a-f]|d[0-9a-f])" + CONT +
                                "|e0[ab][0-9a-f]" + CONT +
                                "|(?:e[1-9a-c]|e[ef])" + CONT + CONT +
                                "|ed[89][0-9a-f]" + CONT +
                                "|f0[9ab][0-9a-f]" + CONT + CONT +
                                "|f[1-3]" + CONT + CONT + CONT +
                                "|f48[0-9a-f]" + CONT + CONT + ")";
// The negative lookahead lets the single-byte branch take a byte only where no well-formed
// sequence starts. A stray FF or a lone trailing C3 therefore counts as one character, and a valid
// sequence is never split.
const std::string CHAR = "(?:" + WELL_FORMED + "|(?!" + WELL_FORMED + ")[0-9a-f]{2})";
// Pieces always consume whole byte pairs, so this lookahead sits on a pair boundary and "2f" can
// only mean the byte "/".
const std::string NAME_CHAR = "(?!2f)" + CHAR;
// One or more characters, so the oracle never matches an empty name.
const std::string NAME = "(?:" + NAME_CHAR + ")+";

// Emits the high nibble, then the low nibble, in lowercase, to match the regex classes. For
// example "/" becomes "2f" and 0xFF becomes "ff".
std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Subject and pattern both get a leading "/" so every name, "**" included,
// is "/" then the name: "**" is then any number of "/name".
struct Oracle {
    // True for a pattern that ended in "/": a file never matches it.
    bool folders_only = false;
    // True when the rule is matched against the whole relative path rather than only the last
    // name.
    bool whole = false;
    // Compiled from the hex form of the pattern and applied to the hex form of the subject.
    std::regex re;

    // When no "/" is present, rfind returns npos and npos + 1 wraps to 0, so the last name is the
    // whole path. For "web/node_modules" with a name-only rule, the subject is "/node_modules".
    bool operator()(const std::string& path, bool folder) const {
        if (folders_only && !folder) return false;
        const std::string subject = "/" + (whole ? path : path.substr(path.rfind('/') + 1));
        return std::regex_match(hex(subject), re);
    }
};

// Expects a non-empty pattern, since it reads the first and last characters. Every entry of
// PATTERNS is non-empty.
Oracle oracle_for(std::string pattern) {
    Oracle o;
    bool anchored = false;
    if (pattern.front() == '/') {
        anchored = true;
        pattern.erase(0, 1);
    }
    if (pattern.back() == '/') {
        o.folders_only = true;
        pattern.pop_back();
    }
    // The test for "/" runs after both ends are trimmed. So "build/" stays a name rule, while
    // "/build" and "a/b" match against the whole path.
    o.whole = anchored || pattern.find('/') != std::string::npos;
    std::string re;
    std::size_t start = 0;
    // Splits the trimmed pattern at each "/" and handles one component per pass.
    for (;;) {
        const std::size_t slash = pattern.find('/', start);
        const std::string comp = pattern.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (comp == "**") {
            re += "(?:2f" + NAME + ")*";
        } else {
            // "*" becomes any run of characters within one name and "?" becomes exactly one
            // character, which may be four bytes as with an emoji. Every other byte is matched
            // literally.
            re += "2f";
            for (const char c : comp) {
                if (c == '*') re += "(?:" + NAME_CHAR + ")*";
                else if (c == '?') re += NAME_CHAR;
                else re += hex(std::string_view(&c, 1));
            }
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // regex_match must cover the whole subject, so an unanchored "a/b" does not match "x/a/b".
    o.re = std::regex(re, std::regex::optimize);
    return o;
}

bool oracle(const std::string& pattern, const std::string& path, bool folder) { return oracle_for(pattern)(path, folder); }

struct Entry {
    std::string path;
    bool folder;
};

// Splits at the last "/" as the scanner would see the entry. For example "src/main.o" gives parent
// "src" and name "main.o", while "a.o" gives an empty parent.
bool excluded(const ExcludeRules& rules, const Entry& e) {
    const std::size_t slash = e.path.rfind('/');
    const std::string_view parent = slash == std::string::npos ? std::string_view() : std::string_view(e.path).substr(0, slash);
    const std::string_view name = slash == std::string::npos ? std::string_view(e.path) : std::string_view(e.path).substr(slash + 1);
    return is_excluded(rules, parent, name, e.folder);
}

// Files and folders with spaces and "#" in them, plus invalid UTF-8: a lone FF, a cut-off C3,
// Latin-1 bytes, a stray 80 and an encoded surrogate. Valid multibyte names are included too, some
// with a combining accent.
const std::vector<Entry> ENTRIES = {
    {"a.o", false}, {"x.o", true}, {"src/x.o", true}, {"src/main.o", false}, {"src/main.c", false},
    {"build", true}, {"src/build", false}, {"build/out/app", false}, {"node_modules", true},
    {"web/node_modules", true}, {"web/node_modules/x/index.js", false}, {"a", true}, {"a/b", true},
    {"a/x/b", false}, {"a/x/y/b", false}, {"b", false}, {"x/a/b", false}, {"ab", false}, {"a/bb", false},
    {"my file.txt", false}, {"dir with space/my file.txt", false}, {"bad\xFFname", false}, {"bad\xC3", false},
    {"d\xE9j\xE0", false}, {"\xC3\xA9", false}, {"\xE6\x97\xA5\xE6\x9C\xAC.txt", false},
    {"\xF0\x9F\x98\x80", false}, {"e\xCC\x81", false}, {"a\x80", false}, {"\xE2\x82x", false},
    {"\xED\xA0\x80", false}, {"cache", true}, {"x/y/cache", true}, {"x/cache/y", false}, {"#notes", false},
    {"q/#notes", false}, {".hidden", false}, {"aXbXb", false}, {"x/b/a/b", true},
};

const std::vector<std::string> PATTERNS = {
    "*.o", "*.o/", "/a.o", "build/", "/build", "build/*", "node_modules", "**/node_modules/", "a/**/b",
    "**/b", "a/**", "**", "**/", "/**/cache", "x/**/cache/**", "?", "??", "?.txt", "???", "*", "a/*/b",
    "my file*", "* *", "bad*", "bad?name", "bad?", "d?j?", "e?", "?\xCC\x81", "\xF0\x9F\x98\x80",
    "\xE6\x97\xA5*", "*\xE6\x9C\xAC.txt", "a?", "**/#notes", "a/b", "/a/b/", "**/**/b", "a/**/**/b", "*a*b",
    ".*", "x/*/cache", "**/x/**", "src/*.o", "a*b*b", "*b", "a*", "?*?", "*/", "b/**/", "**/a/**/b",
};

// The oracle itself, on a few cases whose answer the rules state outright.
TEST(ExcludeRules, OracleFollowsTheRules) {
    EXPECT_TRUE(oracle("*.o/", "x.o", true));
    EXPECT_FALSE(oracle("*.o/", "a.o", false));
    EXPECT_TRUE(oracle("a/**/b", "a/b", false));
    EXPECT_TRUE(oracle("a/**/b", "a/x/y/b", false));
    EXPECT_FALSE(oracle("a/b", "x/a/b", false));
    EXPECT_TRUE(oracle("node_modules", "web/node_modules", true));
    // The four-byte emoji is one character.
    EXPECT_TRUE(oracle("?", "\xF0\x9F\x98\x80", false));
    // "é" as C3 A9 is one character, not two.
    EXPECT_FALSE(oracle("??", "\xC3\xA9", false));
    // "e" followed by a combining accent is two characters.
    EXPECT_TRUE(oracle("??", "e\xCC\x81", false));
    EXPECT_TRUE(oracle("bad?name", "bad\xFFname", false));
}

// Every pattern alone against every entry, then all of them at once.
TEST(ExcludeRules, MatchesAsTheRulesSay) {
    // Counts the oracle's matches over all pairs, to show the table is not one-sided.
    std::size_t matched = 0;
    for (const std::string& pattern : PATTERNS) {
        const auto rules = compile_exclude_rules(std::vector<std::string>{pattern});
        ASSERT_TRUE(rules) << pattern << ": " << rules.error();
        const Oracle match = oracle_for(pattern);
        for (const Entry& e : ENTRIES) {
            const bool want = match(e.path, e.folder);
            matched += want;
            EXPECT_EQ(excluded(*rules, e), want) << "pattern \"" << pattern << "\" path \"" << e.path << "\" "
                                                 << (e.folder ? "folder" : "file");
        }
    }
    // Neither all-excluded nor all-kept: the table exercises both answers.
    EXPECT_GT(matched, PATTERNS.size());
    // Under half of all pattern and entry pairs match, so kept answers are well exercised too.
    EXPECT_LT(matched, PATTERNS.size() * ENTRIES.size() / 2);

    // Patterns that match most entries by themselves are dropped, so the union still keeps some
    // entries; kept is checked below.
    std::vector<std::string> without_catch_all;
    for (const std::string& p : PATTERNS)
        if (p != "**" && p != "*" && p != "**/" && p != "*/" && p != "?*?") without_catch_all.push_back(p);
    const auto all = compile_exclude_rules(without_catch_all);
    ASSERT_TRUE(all);
    // True because several of the remaining patterns contain a "/".
    EXPECT_TRUE(all->any_whole_path);
    std::vector<Oracle> oracles;
    for (const std::string& p : without_catch_all) oracles.push_back(oracle_for(p));
    std::size_t kept = 0;
    for (const Entry& e : ENTRIES) {
        bool want = false;
        // An entry is excluded as soon as any one rule matches it.
        for (const Oracle& o : oracles) want = want || o(e.path, e.folder);
        kept += !want;
        EXPECT_EQ(excluded(*all, e), want) << e.path;
    }
    EXPECT_GT(kept, 0u);
}

TEST(ExcludeRules, RecordsWhatEachRuleIs) {
    const struct {
        std::string pattern;
        std::string body;
        bool anchored, folders_only, whole_path;
    } cases[] = {
        {"*.o", "*.o", false, false, false},       {"build/", "build", false, true, false},
        {"/build", "build", true, false, true},    {"/a/b/", "a/b", true, true, true},
        {"a/**", "a/**", false, false, true},      {"**", "**", false, false, false},
    };
    for (const auto& c : cases) {
        const auto rules = compile_exclude_rules(std::vector<std::string>{c.pattern});
        ASSERT_TRUE(rules) << c.pattern;
        const ExcludeRule& r = rules->rules.at(0);
        EXPECT_EQ(r.pattern, c.pattern);
        EXPECT_EQ(r.body, c.body) << c.pattern;
        EXPECT_EQ(r.anchored, c.anchored) << c.pattern;
        EXPECT_EQ(r.folders_only, c.folders_only) << c.pattern;
        EXPECT_EQ(r.whole_path, c.whole_path) << c.pattern;
        EXPECT_EQ(rules->any_whole_path, c.whole_path) << c.pattern;
    }
}

TEST(ExcludeRules, RefusesInvalidPatterns) {
    // "long" adds four bytes, so this pattern is one byte over the limit. A pattern of exactly the
    // limit is accepted at the end of this test.
    const std::string long_pattern = "long" + std::string(MAX_EXCLUDE_PATTERN_BYTES - 3, 'x');
    const struct {
        std::string pattern;
        // For invalid UTF-8 only the valid prefix is looked for. A NUL shows as the escape "\0".
        std::string shown;  // how the message names it
        std::string why;
    } cases[] = {
        {"", "\"\"", "empty"},
        {"/", "\"/\"", "nothing left"},
        {"//", "\"//\"", "nothing left"},
        {long_pattern, "\"longxxx", "longer than 4096 bytes"},
        {"pre\xFFpost", "pre", "UTF-8"},
        {"a\xC3", "\"a", "UTF-8"},
        {std::string("a\0b", 3), "a\\0b", "NUL"},
        {"a**b", "\"a**b\"", "\"**\""},
        {"**a", "\"**a\"", "\"**\""},
        {"x/b**", "\"x/b**\"", "\"**\""},
        {"***", "\"***\"", "\"**\""},
        {"a//b", "\"a//b\"", "empty name"},
        {"//a", "\"//a\"", "empty name"},
        {"a//", "\"a//\"", "empty name"},
    };
    for (const auto& c : cases) {
        // Valid patterns around the invalid one: the message names the bad one.
        const std::vector<std::string> patterns{"*.o", c.pattern, "build/"};
        const auto rules = compile_exclude_rules(patterns);
        ASSERT_FALSE(rules) << c.pattern;
        EXPECT_NE(rules.error().find(c.shown), std::string::npos) << rules.error();
        EXPECT_NE(rules.error().find(c.why), std::string::npos) << rules.error();
        // The message stays short even when the pattern is thousands of bytes long.
        EXPECT_LT(rules.error().size(), 200u) << rules.error();
    }
    // Identical patterns up to the limit are accepted. One more is refused, and the message names
    // the pattern that went over and the limit, 10000.
    std::vector<std::string> many(MAX_EXCLUDE_RULES, "x");
    ASSERT_TRUE(compile_exclude_rules(many));
    many.push_back("the-last");
    const auto too_many = compile_exclude_rules(many);
    ASSERT_FALSE(too_many);
    EXPECT_NE(too_many.error().find("the-last"), std::string::npos) << too_many.error();
    EXPECT_NE(too_many.error().find("10000"), std::string::npos) << too_many.error();
    ASSERT_TRUE(compile_exclude_rules(std::vector<std::string>{std::string(MAX_EXCLUDE_PATTERN_BYTES, 'x')}));
}

// Patterns that make a backtracking matcher take exponential time must end,
// and with the right answer.
TEST(ExcludeRules, PathologicalPatternsEnd) {
    // Twelve "*a" pieces then "b". Against 20000 "a" bytes without a "b", a backtracking matcher
    // would try an exponential number of splits.
    const std::string stars = "*a*a*a*a*a*a*a*a*a*a*a*a*b";
    const auto name_rule = compile_exclude_rules(std::vector<std::string>{stars});
    ASSERT_TRUE(name_rule);
    const std::string as(20000, 'a');
    EXPECT_FALSE(is_excluded(*name_rule, "", as, false));
    EXPECT_TRUE(is_excluded(*name_rule, "", as + "b", false));
    // Fails because the pattern must end in "b".
    EXPECT_FALSE(is_excluded(*name_rule, "", as + "ba", false));

    std::string deep_rule;
    for (int i = 0; i < 40; ++i) deep_rule += "**/a/";
    deep_rule += "**/c";
    // The second rule asks for a "z" that never appears, which adds matching work without adding a
    // match.
    const auto path_rule = compile_exclude_rules(std::vector<std::string>{deep_rule, "**/**/**/**/**/**/**/**/z/**/**"});
    ASSERT_TRUE(path_rule);
    std::string parent = "a";
    for (int i = 0; i < 2000; ++i) parent += "/a";
    EXPECT_FALSE(is_excluded(*path_rule, parent, "b", false));
    EXPECT_TRUE(is_excluded(*path_rule, parent, "c", false));
    EXPECT_FALSE(is_excluded(*path_rule, "a/a/a", "c", false));  // too few "a" names
}

// Many threads ask at once; each keeps its own joined path.
TEST(ExcludeRules, AnswersFromManyThreads) {
    const auto rules = compile_exclude_rules(std::vector<std::string>{"a/**/b", "*.o"});
    ASSERT_TRUE(rules);
    std::vector<std::future<int>> results;
    for (int t = 0; t < 4; ++t)
        results.push_back(std::async(std::launch::async, [&, t] {
            int wrong = 0;
            for (int i = 0; i < 20000; ++i) {
                const std::string parent = (t % 2 ? "a/" : "x/") + std::to_string(i);
                wrong += is_excluded(*rules, parent, "b", false) != (t % 2 == 1);
            }
            return wrong;
        }));
    for (auto& r : results) EXPECT_EQ(r.get(), 0);
}

// Binary mode keeps "\r\n" and "\0" as written. The ASSERT only returns from this helper, not from
// the test.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good());
}

TEST(ExcludeRules, ReadsPatternFiles) {
    TempDir d;
    // Lines starting with "#" are comments. Blank and whitespace-only lines are dropped and a
    // trailing "\r" is stripped. A "#" after a space and a "\r" inside a line are kept, as is a
    // last line with no newline.
    write_text(d / "list", "# build output\n\n*.o\r\n  \n\t\nbuild/\n #not a comment\na\rb\r\nnode_modules");
    const auto lines = read_exclude_file(d / "list");
    ASSERT_TRUE(lines) << lines.error();
    EXPECT_EQ(*lines, (std::vector<std::string>{"*.o", "build/", " #not a comment", "a\rb", "node_modules"}));
    write_text(d / "empty", "");
    const auto none = read_exclude_file(d / "empty");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    write_text(d / "nul", std::string("*.o\n\0\n", 6));
    write_text(d / "latin1", "*.o\ncaf\xE9\n");
    make_dir(d / "folder");
    const struct {
        std::string path;
        std::string why;
    } refused[] = {
        {d / "missing", "No such file or directory"},
        {d / "nul", "NUL"},
        {d / "latin1", "line 2 is not UTF-8"},
        {d / "folder", "Is a directory"},
    };
    for (const auto& c : refused) {
        const auto r = read_exclude_file(c.path);
        ASSERT_FALSE(r) << c.path;
        // Every error starts with the path and ": ".
        EXPECT_NE(r.error().find(c.path + ": "), std::string::npos) << r.error();
        EXPECT_NE(r.error().find(c.why), std::string::npos) << r.error();
    }
}

// A FIFO would wait for a writer: it is refused without being opened.
TEST(ExcludeRules, RefusesAFifoWithoutWaiting) {
    TempDir d;
    const std::string fifo = d / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Run on another thread so that a blocking open would only stall this task, not the test.
    auto reading = std::async(std::launch::async, [&] { return read_exclude_file(fifo); });
    if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "read_exclude_file waits on a FIFO";
        // Lets the blocked read end so the test can.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    }
    // get waits for the task to finish, so the check runs on its final answer.
    const auto r = reading.get();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("not a regular file"), std::string::npos) << r.error();
}

}  // namespace
