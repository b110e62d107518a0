// Sorting items by a text key: names in the language's collation (numbers by
// value), extensions in byte order, equal keys in the order given, at sizes
// sorted on one thread and on all of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "model/file_types.h"
#include "model/node_sort.h"
#include "text/name_collation.h"

namespace {

// Names that long prefixes do not tell apart, names that differ only in case
// or length around the sixteen bytes kept with each record, empty and
// one-letter names, names with a NUL byte, and names beyond ASCII.
std::string name_for(std::size_t i) {
    const std::size_t k = i * 2654435761u % 1000003;
    switch (i % 9) {
        case 0: return "IMG_2024_01_01_" + std::to_string(k % 5000) + ".JPG";
        case 1: return "img_2024_01_01_" + std::to_string(k % 5000) + ".jpg";
        case 2: return std::string(16, 'a') + std::string(k % 3, 'b');
        case 3: return std::string(k % 18, 'a');
        case 4: return std::string("a\0\0b", 1 + k % 4);  // "a", "a\0", "a\0\0", "a\0\0b"
        case 5: return "Élan " + std::to_string(k % 100) + ".Tar.GZ";
        case 6: return "élan " + std::to_string(k % 100) + ".tar.gz";
        case 7: return std::to_string(k);
        default: return "report" + std::to_string(k % 10);
    }
}

struct LanguageGuard {
    Language saved = current_language();
    ~LanguageGuard() { set_current_language(saved); }
};

TEST(SortNodes, NamesCollatedExtensionsByBytesAndStable) {
    LanguageGuard guard;
    set_current_language(Language::De);
    const NameCollation& names = name_collation(Language::De);
    for (const std::size_t count : {std::size_t{40}, std::size_t{50000}}) {
        FileTree t;
        t.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);
        for (std::size_t i = 0; i < count; ++i) t.push_node(0, name_for(i), i, 0, 0, 0);
        std::vector<NodeId> given;
        for (NodeId n = 1; n < t.node_count(); ++n) given.push_back(n);
        std::reverse(given.begin(), given.end());  // stability shows against an order that is not the ids'

        struct Case {
            SortKey key;
            std::function<bool(NodeId, NodeId)> less;
        };
        const Case cases[] = {
            {SortKey::Name, [&](NodeId a, NodeId b) { return compare_names(names, t.name(a), t.name(b)) < 0; }},
            {SortKey::Extension, [&](NodeId a, NodeId b) { return extension_of(t.name(a)) < extension_of(t.name(b)); }},
        };
        for (const Case& c : cases) {
            for (const bool descending : {false, true}) {
                SCOPED_TRACE(std::to_string(count) + " names, key " + std::to_string(static_cast<int>(c.key)) +
                             (descending ? " descending" : " ascending"));
                std::vector<NodeId> expected = given;
                std::stable_sort(expected.begin(), expected.end(), c.less);
                if (descending) std::reverse(expected.begin(), expected.end());
                std::vector<NodeId> sorted = given;
                sort_nodes(t, sorted, {c.key, descending});
                EXPECT_EQ(sorted, expected);
            }
        }
    }
}

// What a user sees in a folder: numbers by value, case after the letters,
// a name that is not UTF-8 placed all the same, whichever way round.
TEST(SortNodes, NamesInNaturalOrder) {
    LanguageGuard guard;
    set_current_language(Language::En);
    FileTree t;
    t.push_node(NO_NODE, "/r", 0, 0, 0, NODE_DIR);
    for (const char* name : {"file10", "File2", "b\xff", "file2", "file1", "B", "a", "file9.txt"})
        t.push_node(0, name, 0, 0, 0, 0);
    std::vector<NodeId> nodes;
    for (NodeId n = 1; n < t.node_count(); ++n) nodes.push_back(n);
    sort_nodes(t, nodes, {SortKey::Name, false});
    std::vector<std::string> order;
    for (const NodeId n : nodes) order.emplace_back(t.name(n));
    const std::vector<std::string> expected = {"a", "B", "b\xff", "file1", "file2", "File2", "file9.txt", "file10"};
    EXPECT_EQ(order, expected);
    sort_nodes(t, nodes, {SortKey::Name, true});
    order.clear();
    for (const NodeId n : nodes) order.emplace_back(t.name(n));
    EXPECT_EQ(order, std::vector<std::string>(expected.rbegin(), expected.rend()));
}

}  // namespace
