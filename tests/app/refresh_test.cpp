// A folder read again in place: the tree it gives must be the one a fresh scan
// of the whole changed tree gives, every total of every folder and the root
// included, and hard-link names must still count a file's space once.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "app/scan_view.h"
#include "model/file_lists.h"
#include "model/tree_walk.h"
#include "scanner/scan_driver.h"
#include "../scanner/temp_tree.h"
#include "test_trees.h"

namespace {

// Folders' own times are set back to this after every change, so that a
// folder's newest time comes from its files and can fall when one goes.
constexpr std::uint32_t FOLDER_TIME = 1'000'000'000;

void set_time(const std::string& path, std::uint32_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void file_at(const std::string& path, std::uint64_t size, std::uint32_t seconds) {
    make_file(path, size, size);
    set_time(path, seconds);
}

void stamp_folders(const std::string& root) {
    set_time(root, FOLDER_TIME);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_directory() && !entry.is_symlink()) set_time(entry.path().string(), FOLDER_TIME);
}

// What a scan says of one live item, and whether its space counts elsewhere.
struct Item {
    std::uint64_t size, allocated;
    std::uint32_t files, folders, modified;
    std::uint8_t flags;
    bool operator==(const Item&) const = default;
};

std::map<std::string, Item> items_of(const FileTree& tree) {
    std::map<std::string, Item> items;
    constexpr std::uint8_t KEPT = NODE_DIR | NODE_HARDLINK | NODE_UNREADABLE | NODE_EXCLUDED;
    for_each_live_node(tree, 0, [&](NodeId n) {
        items[relative_path(tree, n)] = {tree.size[n], tree.allocated[n], tree.files[n], tree.folders[n],
                                         tree.modified[n], static_cast<std::uint8_t>(tree.flags[n] & KEPT)};
    });
    return items;
}

std::string describe(const Item& i) {
    std::ostringstream out;
    out << "size " << i.size << ", allocated " << i.allocated << ", files " << i.files << ", folders " << i.folders
        << ", modified " << i.modified << ", flags " << int(i.flags);
    return out.str();
}

// Every difference between the refreshed tree and the fresh scan, one a line.
std::string differences(const FileTree& refreshed, const FileTree& fresh) {
    const auto a = items_of(refreshed), b = items_of(fresh);
    std::string out;
    for (const auto& [path, item] : b) {
        const auto it = a.find(path);
        if (it == a.end()) out += "missing /" + path + "\n";
        else if (!(it->second == item))
            out += "/" + path + ": " + describe(it->second) + " instead of " + describe(item) + "\n";
    }
    for (const auto& [path, item] : a)
        if (!b.contains(path)) out += "extra /" + path + "\n";
    return out;
}

// The index lists every live folder's live children, largest first, and
// every live name of a file with several names is in the linked names.
std::string index_faults(const FileTree& tree, const ChildIndex& index) {
    std::string out;
    std::map<NodeId, std::size_t> live_children;
    for_each_live_node(tree, 0, [&](NodeId n) {
        if (n != 0) ++live_children[tree.parent[n]];
    });
    for_each_live_node(tree, 0, [&](NodeId n) {
        std::size_t listed = 0;
        std::uint64_t last = UINT64_MAX;
        for (const NodeId c : index.children_of(n)) {
            if (tree.is_deleted(c)) continue;
            if (tree.parent[c] != n) out += "/" + relative_path(tree, c) + " listed under another folder\n";
            if (tree.size[c] > last) out += "/" + relative_path(tree, n) + " not largest first\n";
            last = tree.size[c];
            ++listed;
        }
        if (listed != live_children[n]) out += "/" + relative_path(tree, n) + " lists " + std::to_string(listed) + "\n";
    });
    for (const LinkedName& l : tree.linked_names)
        if (l.node >= tree.node_count()) out += "a linked name outside the tree\n";
    return out;
}

// The live names in the linked names at or below `folder`: those the graft
// took out and put in. (One outside whose file lost its other names stays
// listed: nothing outside is read again to tell.)
std::string linked_paths(const FileTree& tree, const std::string& folder) {
    std::map<std::string, int> paths;
    for (const LinkedName& l : tree.linked_names) {
        if (!tree.is_live(l.node)) continue;
        const std::string path = relative_path(tree, l.node);
        if (path == folder || path.starts_with(folder + "/")) ++paths[path];
    }
    std::string out;
    for (const auto& [p, n] : paths) out += p + (n > 1 ? " (twice)" : "") + "\n";
    return out;
}

ScanOutcome scan_of(const std::string& root) {
    JobProgress progress;
    auto result = run_scan(choose_source(root, walk_options()), walk_options(), progress);
    EXPECT_TRUE(result && *result);
    return std::move(**result);
}

// /scan ┬ a ┬ keep.txt (300, t 1.1e9)
//       │   ├ old ┬ newest.bin (5000, t 2e9)
//       │   │     └ deep ─ d.dat (100, t 1.2e9)
//       │   └ sub ─ s.txt (700, t 1.3e9)
//       └ b ─ other.txt (900, t 1.4e9)
void base_tree(const TempDir& d) {
    make_dir(d / "scan");
    make_dir(d / "scan/a");
    make_dir(d / "scan/a/old");
    make_dir(d / "scan/a/old/deep");
    make_dir(d / "scan/a/sub");
    make_dir(d / "scan/b");
    file_at(d / "scan/a/keep.txt", 300, 1'100'000'000);
    file_at(d / "scan/a/old/newest.bin", 5000, 2'000'000'000);
    file_at(d / "scan/a/old/deep/d.dat", 100, 1'200'000'000);
    file_at(d / "scan/a/sub/s.txt", 700, 1'300'000'000);
    file_at(d / "scan/b/other.txt", 900, 1'400'000'000);
}

// The scan of d/scan as the window holds it, the folders' times stamped so
// a fresh scan later gives the same ones.
ScanView scanned_view(const TempDir& d) {
    stamp_folders(d / "scan");
    ScanView view = make_scan_view(scan_of(d / "scan"));
    view.options = walk_options();
    return view;
}

struct Case {
    const char* name;
    const char* folder;  // read again, below the scanned folder
    std::function<void(const TempDir&)> before;  // beyond base_tree
    std::function<void(const TempDir&)> change;
};

TEST(Refresh, GraftedFolderGivesTheTotalsOfAFreshScan) {
    const Case cases[] = {
        {"grown", "a", {},
         [](const TempDir& d) {
             file_at(d / "scan/a/new.mp4", 40'000, 1'500'000'000);
             make_dir(d / "scan/a/sub/more");
             file_at(d / "scan/a/sub/more/m.txt", 12'345, 1'600'000'000);
         }},
        {"shrunk", "a", {},
         [](const TempDir& d) {
             unlink((d / "scan/a/sub/s.txt").c_str());
             truncate((d / "scan/a/keep.txt").c_str(), 10);
             set_time(d / "scan/a/keep.txt", 1'100'000'000);
         }},
        // The newest file goes: every folder above it gets older.
        {"deleted inside", "a", {},
         [](const TempDir& d) { std::filesystem::remove_all(d / "scan/a/old"); }},
        {"a folder replaced by a file", "a", {},
         [](const TempDir& d) {
             std::filesystem::remove_all(d / "scan/a/old");
             file_at(d / "scan/a/old", 2'222, 1'700'000'000);
         }},
        {"a deeper folder read again", "a/old", {},
         [](const TempDir& d) {
             unlink((d / "scan/a/old/newest.bin").c_str());
             file_at(d / "scan/a/old/deep/e.dat", 64, 1'250'000'000);
         }},
        {"the folder itself deleted", "a", {}, [](const TempDir& d) { std::filesystem::remove_all(d / "scan/a"); }},
        {"the folder itself replaced by a file", "a/sub", {},
         [](const TempDir& d) {
             std::filesystem::remove_all(d / "scan/a/sub");
             file_at(d / "scan/a/sub", 3'333, 1'800'000'000);
         }},
        // "a/x" sorts before "b/y": the name inside counts the file. Once it
        // is gone, the name outside counts it, and "b" grows.
        {"a link out of the folder loses the name that counted it", "a",
         [](const TempDir& d) {
             file_at(d / "scan/a/x.bin", 8'000, 1'350'000'000);
             make_hard_link(d / "scan/a/x.bin", d / "scan/b/y.bin");
         },
         [](const TempDir& d) { unlink((d / "scan/a/x.bin").c_str()); }},
        // The name outside ("a/...") counts it: the fresh name inside "b"
        // must not count it a second time, though its own walk sees no other.
        {"a link into the folder from a name that counts it", "b",
         [](const TempDir& d) {
             file_at(d / "scan/a/x.bin", 8'000, 1'350'000'000);
             make_hard_link(d / "scan/a/x.bin", d / "scan/b/y.bin");
         },
         [](const TempDir& d) { file_at(d / "scan/b/more.txt", 50, 1'360'000'000); }},
        // Read again unchanged, the name inside still counts it.
        {"a link out of the folder from the name that counts it", "a",
         [](const TempDir& d) {
             file_at(d / "scan/a/x.bin", 8'000, 1'350'000'000);
             make_hard_link(d / "scan/a/x.bin", d / "scan/b/y.bin");
         },
         [](const TempDir&) {}},
        // Both names inside: one goes, a new one comes.
        {"links both inside the folder", "a",
         [](const TempDir& d) {
             file_at(d / "scan/a/sub/x.bin", 8'000, 1'350'000'000);
             make_hard_link(d / "scan/a/sub/x.bin", d / "scan/a/old/y.bin");
         },
         [](const TempDir& d) {
             unlink((d / "scan/a/old/y.bin").c_str());
             make_hard_link(d / "scan/a/sub/x.bin", d / "scan/a/z.bin");
         }},
        // A file the scan saw with one name gains one inside the folder: the
        // tree never knew it as linked, and must not count it twice. "a/..."
        // sorts first, so the fresh name counts it and "b" loses it.
        {"a file outside gains a name inside the folder", "a",
         [](const TempDir& d) { file_at(d / "scan/b/alone.bin", 8'000, 1'350'000'000); },
         [](const TempDir& d) { make_hard_link(d / "scan/b/alone.bin", d / "scan/a/sub/again.bin"); }},
        // The same with the name outside sorting first: it keeps counting it.
        {"a file outside gains a name that sorts after it", "b",
         [](const TempDir& d) { file_at(d / "scan/a/alone.bin", 8'000, 1'350'000'000); },
         [](const TempDir& d) { make_hard_link(d / "scan/a/alone.bin", d / "scan/b/again.bin"); }},
        // A folder deleted whose name counted a file linked from outside it.
        {"the folder itself deleted with a link out of it", "a",
         [](const TempDir& d) {
             file_at(d / "scan/a/x.bin", 8'000, 1'350'000'000);
             make_hard_link(d / "scan/a/x.bin", d / "scan/b/y.bin");
         },
         [](const TempDir& d) { std::filesystem::remove_all(d / "scan/a"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        base_tree(d);
        if (c.before) c.before(d);
        ScanView view = scanned_view(d);
        const std::optional<NodeId> folder = find_relative(view.tree(), view.index(), c.folder);
        ASSERT_TRUE(folder);
        view.selected = *folder;

        c.change(d);
        stamp_folders(d / "scan");
        JobProgress progress;
        std::optional<FolderRescan> fresh = rescan_folder(d / "scan", c.folder, view.options, progress);
        ASSERT_TRUE(fresh);
        if (fresh->state == ReadAgain::Gone) {
            remove_gone_folder(view, *folder, fresh->own_modified);
            EXPECT_FALSE(view.tree().is_live(*folder));
        } else {
            ASSERT_EQ(fresh->state, ReadAgain::Read) << fresh->error;
            ASSERT_TRUE(graft_folder(view, *folder, *fresh));
            EXPECT_EQ(view.selected, *folder);  // the folder keeps its id
        }
        const ScanOutcome whole = scan_of(d / "scan");
        EXPECT_EQ(differences(view.tree(), whole.tree), "");
        EXPECT_EQ(index_faults(view.tree(), view.index()), "");
        EXPECT_EQ(linked_paths(view.tree(), c.folder), linked_paths(whole.tree, c.folder));
    }
}

// Two refreshes in a row keep the tree sound: the second reads a folder the
// first appended, and the names of the first's old nodes stay out.
TEST(Refresh, FolderReadAgainTwice) {
    TempDir d;
    base_tree(d);
    ScanView view = scanned_view(d);
    for (const char* folder : {"a", "a/old", "a"}) {
        SCOPED_TRACE(folder);
        file_at(d / ("scan/" + std::string(folder) + "/f" + std::to_string(view.tree().node_count()) + ".txt"),
                view.tree().node_count() * 10, 1'900'000'000);
        stamp_folders(d / "scan");
        const std::optional<NodeId> node = find_relative(view.tree(), view.index(), folder);
        ASSERT_TRUE(node);
        JobProgress progress;
        std::optional<FolderRescan> fresh = rescan_folder(d / "scan", folder, view.options, progress);
        ASSERT_TRUE(fresh && fresh->state == ReadAgain::Read);
        ASSERT_TRUE(graft_folder(view, *node, *fresh));
        EXPECT_EQ(differences(view.tree(), scan_of(d / "scan").tree), "");
        EXPECT_EQ(index_faults(view.tree(), view.index()), "");
    }
}

// The count of folders that could not be read follows a folder read again:
// one that could not be read before and can now, and the other way round.
TEST(Refresh, UnreadableFoldersAreCountedAgain) {
    TempDir d;
    base_tree(d);
    ScanView view = scanned_view(d);
    FileTree& tree = view.data->tree;
    const NodeId sub = *find_relative(tree, view.index(), "a/sub");
    const NodeId other = *find_relative(tree, view.index(), "b");
    // As a scan that could read neither.
    tree.flags[sub] |= NODE_UNREADABLE;
    tree.flags[other] |= NODE_UNREADABLE;
    view.data->unreadable_folders = 2;
    const NodeId a = *find_relative(tree, view.index(), "a");
    JobProgress progress;
    std::optional<FolderRescan> fresh = rescan_folder(d / "scan", "a", view.options, progress);
    ASSERT_TRUE(fresh && fresh->state == ReadAgain::Read);
    ASSERT_TRUE(graft_folder(view, a, *fresh));
    EXPECT_EQ(view.data->unreadable_folders, 1u) << "a/sub was read this time";
    EXPECT_EQ(view.data->unreadable_folders, count_unreadable_folders(view.tree()));

    // Read again, a folder inside cannot be read any more.
    fresh = rescan_folder(d / "scan", "a", view.options, progress);
    ASSERT_TRUE(fresh && fresh->state == ReadAgain::Read);
    fresh->tree.flags[*find_relative(fresh->tree, fresh->index, "old")] |= NODE_UNREADABLE;
    ASSERT_TRUE(graft_folder(view, *find_relative(view.tree(), view.index(), "a"), *fresh));
    EXPECT_EQ(view.data->unreadable_folders, 2u);
    EXPECT_EQ(view.data->unreadable_folders, count_unreadable_folders(view.tree()));
}

// The panels follow a graft: the type table and a legend above the folder
// take the difference and agree with a recount; a selection and an open
// folder inside move to the same places in the fresh subtree; search
// results inside it leave.
TEST(Refresh, PanelsFollowTheGraft) {
    TempDir d;
    base_tree(d);
    ScanView view = scanned_view(d);
    const FileTree& tree = view.tree();
    const NodeId a = *find_relative(tree, view.index(), "a");
    const NodeId deep = *find_relative(tree, view.index(), "a/old/deep");
    const NodeId other = *find_relative(tree, view.index(), "b/other.txt");
    view.types.rows = ext_table_rows(tree);
    view.types.generation = view.data->generation;
    view.treemap.legend = extension_stats(tree, view.index(), 0);
    view.treemap.legend_root = 0;
    view.treemap.legend_generation = view.data->generation;
    view.treemap.root = deep;
    view.selected = *find_relative(tree, view.index(), "a/old/deep/d.dat");
    reveal_node(view, *view.selected);
    view.lists.query = "t";
    view.lists.search_results = {*find_relative(tree, view.index(), "a/sub/s.txt"), other};

    file_at(d / "scan/a/old/deep/more.mp4", 30'000, 1'500'000'000);
    unlink((d / "scan/a/sub/s.txt").c_str());
    JobProgress progress;
    std::optional<FolderRescan> fresh = rescan_folder(d / "scan", "a", view.options, progress);
    ASSERT_TRUE(fresh && fresh->state == ReadAgain::Read);
    ASSERT_TRUE(graft_folder(view, a, *fresh));

    // Totals by type; types with equal totals may come in either order.
    const auto text = [](std::vector<ExtStat> stats) {
        std::sort(stats.begin(), stats.end(), [](const ExtStat& x, const ExtStat& y) { return x.extension < y.extension; });
        std::string out;
        for (const ExtStat& s : stats)
            out += s.extension + " " + std::to_string(s.bytes) + " " + std::to_string(s.allocated) + " " +
                   std::to_string(s.files) + "; ";
        return out;
    };
    ASSERT_TRUE(view.types.rows);
    EXPECT_EQ(view.types.generation, view.data->generation);
    EXPECT_EQ(text(*view.types.rows), text(ext_table_rows(tree)));
    EXPECT_EQ(view.treemap.legend_generation, view.data->generation);
    EXPECT_EQ(text(view.treemap.legend), text(extension_stats(tree, view.index(), 0)));
    const NodeId new_deep = *find_relative(tree, view.index(), "a/old/deep");
    EXPECT_NE(new_deep, deep);
    EXPECT_EQ(view.treemap.root, new_deep);
    EXPECT_EQ(view.selected, find_relative(tree, view.index(), "a/old/deep/d.dat"));
    EXPECT_EQ(view.lists.search_results, std::vector<NodeId>{other});
    // The open folders are open again: the fresh file shows among the rows.
    const NodeId more = *find_relative(tree, view.index(), "a/old/deep/more.mp4");
    bool shown = false;
    for (const VisibleRow& r : view.folders.rows) shown |= r.node == more;
    EXPECT_TRUE(shown);
    for (const VisibleRow& r : view.folders.rows) EXPECT_TRUE(tree.is_live(r.node)) << r.node;
}

// A folder whose path leads through a symbolic link now is gone, as a walk
// of the scanned folder would find it: the link is never followed.
TEST(Refresh, FolderBehindALinkIsGone) {
    TempDir d;
    base_tree(d);
    ScanView view = make_scan_view(scan_of(d / "scan"));
    std::filesystem::rename(d / "scan/a", d / "moved");
    make_symlink(d / "moved", d / "scan/a");
    JobProgress progress;
    std::optional<FolderRescan> fresh = rescan_folder(d / "scan", "a/sub", walk_options(), progress);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->state, ReadAgain::Gone);
}

}  // namespace
