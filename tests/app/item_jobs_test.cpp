// Moving items to the trash and exporting folders, through the application
// record as the window does it: requests applied, jobs polled.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstring>
#include <functional>
#include <thread>

#include "app/apply_view_actions.h"
#include "app/app_state.h"
#include "app/item_jobs.h"
#include "model/file_lists.h"
#include "text/format.h"
#include "platform/fd.h"
#include "platform/trash.h"
#include "test_trees.h"
#include "text/messages.h"
#include "../scanner/temp_tree.h"

namespace {

using namespace std::chrono_literals;

// /r (0) ┬ a (1) ┬ b (2) ─ deep (3, 600)
//        │       └ near (4, 100)
//        └ loose (5, 250)
ScanView known_view() {
    // Node ids follow the order of push_node, which is why the diagram's numbers hold: a is 1, b
    // is 2, deep 3, near 4, loose 5. The root totals 950 bytes, as the removals below show.
    return view_of([](FileTree& t) {
        const NodeId a = t.push_node(0, "a", 0, 0, 0, NODE_DIR);
        const NodeId b = t.push_node(a, "b", 0, 0, 0, NODE_DIR);
        t.push_node(b, "deep", 600, 0, 0, 0);
        t.push_node(a, "near", 100, 0, 0, 0);
        t.push_node(0, "loose", 250, 0, 0, 0);
    });
}

// Removing folder a has to reach every place that can hold one of its nodes: the selection, the
// treemap zoom, the search results, the largest-items list and the folder rows.
TEST(ItemJobs, RemovedFolderLeavesEveryView) {
    ScanView v = known_view();
    v.treemap.root = 2;  // zoomed inside what goes
    v.selected = 3;
    v.lists.search_results = {3, 5, 4};
    v.lists.largest = std::vector<NodeId>{3, 5, 4};
    reveal_node(v, 3);
    const std::uint64_t generation = v.data->generation;

    // The returned count is the bytes that went: deep 600 plus near 100 is 700, which leaves the
    // root with loose's 250 and one file.
    EXPECT_EQ(remove_subtree(v, 1), 700u);
    const FileTree& t = v.tree();
    EXPECT_EQ(t.size[0], 250u);
    EXPECT_EQ(t.files[0], 1u);
    // loose is now the root's only child.
    EXPECT_EQ(v.index().children_of(0)[0], 5u);  // largest first again
    // The selection was node 3, inside what went, and falls back to 0, the parent of the removed
    // folder a.
    EXPECT_EQ(v.selected, 0u);
    EXPECT_EQ(v.treemap.root, 0u);
    // Survivors keep their order while 3 and 4 drop out; the largest-items list, by contrast, is
    // cleared to be built again.
    EXPECT_EQ(v.lists.search_results, (std::vector<NodeId>{5}));
    EXPECT_FALSE(v.lists.largest);
    EXPECT_GT(v.data->generation, generation);  // every cache of the tree is stale
    // Whatever reveal_node opened under a must be gone, so only the root and loose may be left as
    // rows.
    for (const VisibleRow& r : v.folders.rows) EXPECT_TRUE(r.node == 0 || r.node == 5) << r.node;
}

// Removing file deep (600) takes a from 700 down to 100 and the root from 950 down to 350. The
// zoom on a lies outside the removed item and stays. The selection becomes 2, the parent of the
// removed file, just as it became 0 in the test above.
TEST(ItemJobs, RemovedFileKeepsAZoomOutsideIt) {
    ScanView v = known_view();
    v.treemap.root = 1;
    EXPECT_EQ(remove_subtree(v, 3), 600u);
    EXPECT_EQ(v.tree().size[1], 100u);
    EXPECT_EQ(v.tree().size[0], 350u);
    EXPECT_EQ(v.treemap.root, 1u);
    EXPECT_EQ(v.selected, 2u);
}

// The type table and the treemap's legend lose what went without counting
// the tree again, and agree with a recount; a type whose every file went
// leaves them. A legend inside what went is left to be counted afresh.
TEST(ItemJobs, RemovedItemLeavesTheTypeTotals) {
    // /r (0) ┬ v (1) ┬ a.mp4 (2, 900)
    //        │       └ b.txt (3, 30)
    //        ├ w (4) ┬ c.mp4 (5, 500)
    //        │       └ d.png (6, 70)
    //        └ e.txt (7, 20)
    const auto fill = [](FileTree& t) {
        const NodeId v = t.push_node(0, "v", 0, 0, 0, NODE_DIR);
        t.push_node(v, "a.mp4", 900, 0, 0, 0);
        t.push_node(v, "b.txt", 30, 0, 0, 0);
        const NodeId w = t.push_node(0, "w", 0, 0, 0, NODE_DIR);
        t.push_node(w, "c.mp4", 500, 0, 0, 0);
        t.push_node(w, "d.png", 70, 0, 0, 0);
        t.push_node(0, "e.txt", 20, 0, 0, 0);
    };
    // Renders every row as extension, bytes and files, so a comparison checks both the totals and
    // the order of the rows.
    const auto text = [](const std::vector<ExtStat>& stats) {
        std::string out;
        for (const ExtStat& s : stats) out += s.extension + " " + std::to_string(s.bytes) + " " + std::to_string(s.files) + "; ";
        return out;
    };
    // legend_kept says whether, after the removal, the legend should still carry the data's
    // current generation, meaning it was patched rather than left stale.
    struct Case {
        NodeId removed;
        NodeId legend_root;
        SortState sort;
        bool legend_kept;
    };
    const SortState by_name{SortKey::Extension, false};
    // The cases cover four situations. Removing w (4) under a root legend: mp4 goes from 1400
    // bytes and 2 files down to 900 and 1, and png, whose only file was d.png, leaves. Removing w
    // under v's legend leaves that legend as it was. Removing w under w's own legend leaves the
    // legend stale. The last two cases remove single files with the table sorted by extension.
    for (const Case c : {Case{4, 0, {}, true}, Case{4, 1, {}, true}, Case{4, 4, {}, false}, Case{7, 0, by_name, true},
                         Case{2, 1, by_name, true}}) {
        SCOPED_TRACE("removed " + std::to_string(c.removed) + ", legend of " + std::to_string(c.legend_root));
        ScanView v = view_of(fill);
        // The type table and the legend are stamped with the current generation, as if freshly
        // counted, so any change seen afterwards comes from remove_subtree alone.
        v.types.sort = c.sort;
        v.types.rows = ext_table_rows(v.tree(), c.sort);
        v.types.generation = v.data->generation;
        v.treemap.root = c.legend_root;
        v.treemap.legend = extension_stats(v.tree(), v.index(), c.legend_root);
        v.treemap.legend_root = c.legend_root;
        v.treemap.legend_generation = v.data->generation;
        const std::string legend_before = text(v.treemap.legend);

        remove_subtree(v, c.removed);
        ASSERT_TRUE(v.types.rows);
        // The rows were patched and stamped again, not dropped; a recount with the same sort is
        // what they are compared against.
        EXPECT_EQ(v.types.generation, v.data->generation);
        EXPECT_EQ(text(*v.types.rows), text(ext_table_rows(v.tree(), c.sort)));
        EXPECT_EQ(v.treemap.legend_generation == v.data->generation, c.legend_kept);
        if (c.legend_kept) {
            EXPECT_EQ(text(v.treemap.legend), text(extension_stats(v.tree(), v.index(), c.legend_root)));
        }
        // Nothing under v went, so v's legend must match its text from before, character for
        // character.
        if (c.legend_root == 1 && c.removed == 4) {
            EXPECT_EQ(text(v.treemap.legend), legend_before);
        }
    }
}

// GLib reads the user's folders once per process, so this suite runs as a
// program of its own whose home, data and configuration folders are fresh
// ones, set before anything asks GLib.
struct FreshHome : ::testing::Environment {
    TempDir dir;
    // The desktop is declared in user-dirs.dirs under a name other than Desktop, so the export
    // test can tell that the path came from this file. The English language setting makes the
    // status texts match the strings the tests compare.
    void SetUp() override {
        make_dir(dir / "home");
        make_dir(dir / "home/.config");
        make_dir(dir / "home/Schreibtisch");
        const std::string dirs = "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
        const int fd = open((dir / "home/.config/user-dirs.dirs").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(write(fd, dirs.data(), dirs.size()), static_cast<ssize_t>(dirs.size()));
        close(fd);
        // The third argument of setenv overwrites values the test runner inherited.
        setenv("HOME", (dir / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "home/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "home/.config").c_str(), 1);
        set_current_language(Language::En);
    }
};
// gtest owns the environment and runs SetUp before the first test. The pointer is kept so tests
// can build paths under home->dir.
FreshHome* home = static_cast<FreshHome*>(::testing::AddGlobalTestEnvironment(new FreshHome));

// A scan of a real folder shown as the current path.
void show_scan(AppState& app, const std::string& path) {
    // The scan runs to its end on this thread. Its tree becomes a view stored under the path, and
    // that view is made current, as a finished scan would be.
    JobProgress progress;
    auto result = run_scan(choose_source(path, walk_options()), walk_options(), progress);
    put_view(app.views, path, make_scan_view(std::move(**result)));
    app.views.current_path = path;
}

// A linear search by id that returns the first match, or NO_NODE. The test trees keep names
// unique, so the first match is the only one.
NodeId node_named(const ScanView& v, std::string_view name) {
    for (NodeId i = 0; i < v.tree().node_count(); ++i)
        if (v.tree().name(i) == name) return i;
    return NO_NODE;
}

// Waits at most 500 rounds of 10 ms, about five seconds. Each round moves app.now forward and
// polls the tasks, which is what delivers a finished job's result into app. A timeout returns
// silently, so callers check their condition again afterwards.
void wait_for(AppState& app, const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
        std::this_thread::sleep_for(10ms);
        app.now = std::chrono::steady_clock::now();
        poll_tasks(app.tasks, app);
    }
}

// Queues one action under its source and applies it the way the window applies its own requests.
void apply(AppState& app, ViewAction action, ViewSource source = ViewSource::App) {
    ViewActions actions;
    actions.push(std::move(action), source);
    apply_view_actions(app, actions);
}

// The trash lies under the XDG_DATA_HOME that FreshHome set. Following the freedesktop layout, the
// moved item appears under files/ and its record under info/.
TEST(ItemJobs, ConfirmedItemGoesToTheTrashAndLeavesTheTree) {
    TempDir d;
    make_dir(d / "scan");
    make_dir(d / "scan/old");
    make_file(d / "scan/old/movie.mp4", 5000, 5000);
    make_file(d / "scan/keep.txt", 300, 300);
    const std::string trash = home->dir / "home/.local/share/Trash";
    // The lambda returns at the first failure with a message. The empty string means every step
    // passed, and app is destroyed before the check.
    const std::string failure = [&]() -> std::string {
        AppState app;
        show_scan(app, d / "scan");
        ScanView& v = (*find_view(app.views, d / "scan"));
        const NodeId old = node_named(v, "old");
        // The root is never offered; the item waits for the answer.
        apply(app, request::AskTrash{0}, ViewSource::CentralPanel);
        if (app.dialogs.pending_delete) return "the root was offered for deletion";
        apply(app, request::AskTrash{old}, ViewSource::CentralPanel);
        if (!app.dialogs.pending_delete || app.dialogs.pending_delete->item.node != old) return "no pending deletion";
        // Switching paths keeps the question about the same item.
        apply(app, request::SwitchPath{"/"});
        // The pending question names the scan by the view's key, so changing the current path does
        // not retarget it.
        if (!app.dialogs.pending_delete || app.dialogs.pending_delete->item.scan != find_view(app.views, d / "scan")->key) return "question lost";
        apply(app, request::ConfirmTrash{});
        if (!(find_task(app.tasks, TaskKind::Trash) != nullptr)) return "no trash job";
        wait_for(app, [&] { return !(find_task(app.tasks, TaskKind::Trash) != nullptr); });
        if ((find_task(app.tasks, TaskKind::Trash) != nullptr)) return "the move never ended";
        if (path_exists(d / "scan/old")) return "still on disk";
        if (!path_exists(trash + "/files/old/movie.mp4")) return "not in the trash";
        if (!path_exists(trash + "/info/old.trashinfo")) return "no trash information";
        // The node is marked deleted once the job's result has been polled; it stays in the tree.
        if (!v.tree().is_deleted(old)) return "still in the tree";
        // movie.mp4's 5000 bytes are gone, so only keep.txt's 300 remain.
        if (v.tree().size[0] != 300) return "root size " + std::to_string(v.tree().size[0]);
        if (v.selected != 0u) return "parent not selected";
        // 5000 bytes is shown as 4.9 KB: 5000 / 1024 is about 4.88, rounded to one decimal.
        if (!app.status || app.status->text != "Moved to the Trash: " + (d / "scan/old") + " (4.9 KB)")
            return "status: " + (app.status ? app.status->text : "none");
        return "";
    }();
    EXPECT_EQ(failure, "");
}

// A rescan of the path brings a new tree, where the same node id names another
// item: neither the question nor a finished move may act on it.
TEST(ItemJobs, RescanReplacingTheTreeLeavesTheNewOneAlone) {
    TempDir d;
    make_dir(d / "scan");
    make_file(d / "scan/first", 100, 100);
    make_file(d / "scan/second", 50, 50);
    const std::string failure = [&]() -> std::string {
        AppState app;
        show_scan(app, d / "scan");
        // The question is asked on the first tree; the second show_scan then replaces the view
        // stored under the same path.
        apply(app, request::AskTrash{node_named((*find_view(app.views, d / "scan")), "first")}, ViewSource::CentralPanel);
        show_scan(app, d / "scan");  // the rescan's result arrives
        apply(app, request::ConfirmTrash{});
        if ((find_task(app.tasks, TaskKind::Trash) != nullptr)) return "the question outlived its tree";
        if (!path_exists(d / "scan/first")) return "moved an item of a tree no longer shown";

        // Second half of the test: this time the move starts before the tree is replaced, and its
        // result must not touch the new tree.
        ScanView& before = (*find_view(app.views, d / "scan"));
        apply(app, request::AskTrash{node_named(before, "first")}, ViewSource::CentralPanel);
        apply(app, request::ConfirmTrash{});
        show_scan(app, d / "scan");  // replaced while the move runs
        wait_for(app, [&] { return !(find_task(app.tasks, TaskKind::Trash) != nullptr); });
        if (path_exists(d / "scan/first")) return "the move did not happen";
        const ScanView& now = (*find_view(app.views, d / "scan"));
        // Every node of the new tree is checked, including any that still names first.
        for (NodeId i = 0; i < now.tree().node_count(); ++i)
            if (now.tree().is_deleted(i)) return "the new tree lost node " + std::to_string(i);
        return "";
    }();
    EXPECT_EQ(failure, "");
}

// Corrections of one tree land in the order they started. A move asked for
// while a folder above the item is read again waits for that graft, then
// takes the item out of the grafted tree, where it has another id; the folder
// read before the move still had it.
TEST(ItemJobs, MoveDuringARefreshLandsOnTheGraftedTree) {
    TempDir d;
    make_dir(d / "scan");
    make_dir(d / "scan/a");
    make_file(d / "scan/a/x.txt", 100, 100);
    make_file(d / "scan/a/y.txt", 200, 200);
    const std::string failure = [&]() -> std::string {
        AppState app;
        show_scan(app, d / "scan");
        ScanView& v = (*find_view(app.views, d / "scan"));
        const NodeId a = node_named(v, "a");
        JobProgress progress;
        // Reads folder a now, while x.txt is still on disk, so the graft will bring x.txt back
        // under a new id.
        std::optional<FolderRescan> read = rescan_folder(d / "scan", "a", walk_options(), progress);
        if (!read || read->state != ReadAgain::Read) return "the folder was not read";
        // A refresh whose walk is over but whose end has not come yet.
        auto [sender, receiver] = make_one_shot<FolderRescan>();
        const ScanRef folder = ref_to(v, a);
        // When the result lands, the callback grafts it into whichever view still holds the
        // folder, and does nothing if no view does.
        add_job<FolderRescan>(app.tasks, TaskInfo{TaskKind::Refresh, "", folder, nullptr, true},
                              job_from(std::move(receiver)), [folder](AppState& app, std::optional<FolderRescan> r) {
                                  if (ScanView* view = view_holding(app, folder)) graft_folder(*view, folder.node, *r);
                              });
        const NodeId x = node_named(v, "x.txt");
        apply(app, request::AskTrash{x}, ViewSource::CentralPanel);
        apply(app, request::ConfirmTrash{});
        // Only the disk is watched here and nothing is polled, so the move finishes while its
        // result waits undelivered.
        for (int i = 0; i < 500 && path_exists(d / "scan/a/x.txt"); ++i) std::this_thread::sleep_for(10ms);
        if (path_exists(d / "scan/a/x.txt")) return "never moved";
        // Polling now would deliver the move's result if it were allowed to overtake the refresh.
        // It must stay queued behind the refresh started earlier.
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(10ms);
            poll_tasks(app.tasks, app);
        }
        if (!find_task(app.tasks, TaskKind::Trash)) return "the move landed before the refresh started earlier";
        if (v.tree().is_deleted(x)) return "the tree changed before the refresh";
        // Releasing the refresh lets the graft land first. The queued move then removes x.txt from
        // the grafted tree by its new id.
        sender.send(std::move(*read));
        wait_for(app, [&] { return !find_task(app.tasks, TaskKind::Trash) && !find_task(app.tasks, TaskKind::Refresh); });
        if (find_task(app.tasks, TaskKind::Trash)) return "the move never landed";
        // The graft replaced the old node; the lookup by path below shows the new x.txt went too.
        if (!v.tree().is_deleted(x)) return "the old node was not replaced";
        if (const auto again = find_relative(v.tree(), v.index(), "a/x.txt")) return "still in the tree as " + std::to_string(*again);
        // Of a's 300 bytes, x.txt's 100 went and y.txt's 200 remain, both in a and in the root.
        if (v.tree().size[0] != 200 || v.tree().size[a] != 200) return "root size " + std::to_string(v.tree().size[0]);
        return "";
    }();
    EXPECT_EQ(failure, "");
}

TEST(ItemJobs, FailedMoveChangesNothing) {
    TempDir d;
    make_dir(d / "scan");
    make_file(d / "scan/vanishing", 10, 10);
    const std::string failure = [&]() -> std::string {
        AppState app;
        show_scan(app, d / "scan");
        ScanView& v = (*find_view(app.views, d / "scan"));
        const NodeId item = node_named(v, "vanishing");
        apply(app, request::AskTrash{item}, ViewSource::CentralPanel);
        // The file vanishes after the question but before the answer, so the move itself fails.
        unlink((d / "scan/vanishing").c_str());  // gone before the answer
        apply(app, request::ConfirmTrash{});
        wait_for(app, [&] { return !(find_task(app.tasks, TaskKind::Trash) != nullptr); });
        // A failed move leaves the node and the root's 10 bytes untouched, and reports the path
        // followed by the error text.
        if (v.tree().is_deleted(item) || v.tree().size[0] != 10) return "the tree changed";
        if (!app.status || !app.status->text.starts_with("Could not delete " + (d / "scan/vanishing") + ": "))
            return "status: " + (app.status ? app.status->text : "none");
        return "";
    }();
    EXPECT_EQ(failure, "");
}

// The second export is refused because the first is still running. The status names the file,
// which lands on the desktop that user-dirs.dirs declared.
TEST(ItemJobs, ExportGoesToTheDesktopOfTheUserDirs) {
    TempDir d;
    make_dir(d / "scan");
    make_dir(d / "scan/sub");
    make_file(d / "scan/sub/a", 5, 5);
    make_file(d / "scan/b", 10, 10);
    const std::string failure = [&]() -> std::string {
        AppState app;
        show_scan(app, d / "scan");
        apply(app, request::ExportFolder{0, true});
        if (!(find_task(app.tasks, TaskKind::ExportCsv) != nullptr)) return "no export job";
        apply(app, request::ExportFolder{0, false});  // one at a time: ignored
        wait_for(app, [&] { return !(find_task(app.tasks, TaskKind::ExportCsv) != nullptr); });
        if (!app.status || !app.status->text.starts_with("Exported 2 rows to " + (home->dir / "home/Schreibtisch/ombrel-disk-")))
            return "status: " + (app.status ? app.status->text : "none");
        // The exported file's path is whatever follows the fixed prefix of the status.
        const std::string file = app.status->text.substr(std::string("Exported 2 rows to ").size());
        if (file.find("-folders-") == std::string::npos) return "name: " + file;
        const std::string text = read_file(file);
        // The expected CSV starts with a UTF-8 byte order mark and ends every line in CRLF. Each
        // path is quoted. The scan row is 15 bytes in 2 files (10 plus 5), and sub is 5 bytes in 1
        // file.
        if (text != "\xEF\xBB\xBFPath,Type,Size (bytes),Files\r\n\"" + (d / "scan") + "\",Folders,15,2\r\n\"" +
                        (d / "scan/sub") + "\",Folders,5,1\r\n")
            return "file: " + text;
        return "";
    }();
    EXPECT_EQ(failure, "");
}

TEST(AnalysisJobs, DuplicatesFoundAndExportedWithoutReplacingAFile) {
    TempDir d;
    make_dir(d / "scan");
    make_file(d / "scan/a", 4096, 4096);
    make_file(d / "scan/=b", 4096, 4096);
    make_file(d / "scan/c", 10, 10);
    const std::string failure = [&]() -> std::string {
        AppState app;
        show_scan(app, d / "scan");
        apply(app, request::StartAnalysis{AnalysisKind::FindDuplicates});
        if (!(find_task(app.tasks, TaskKind::Analysis) != nullptr)) return "no analysis job";
        // The analysis job reads the same data the view holds, rather than a copy of it.
        if (find_task(app.tasks, TaskKind::Analysis)->info.reads != find_view(app.views, d / "scan")->data)
            return "the tree was copied";
        wait_for(app, [&] { return !(find_task(app.tasks, TaskKind::Analysis) != nullptr); });
        if (!app.analysis.result || !std::holds_alternative<DuplicateReport>(*app.analysis.result))
            return "no duplicates: " + app.analysis.status;
        if (std::get<DuplicateReport>(*app.analysis.result).groups.size() != 1) return "groups";
        if (app.analysis.results_for != d / "scan") return "results for";

        // The export's name is made up from the time: a link planted there
        // for every second around the test is passed over, its target kept.
        const std::string desktop = home->dir / "home/Schreibtisch/";
        TempDir elsewhere;
        make_file(elsewhere / "secret", 6, 6);
        const std::time_t now = std::time(nullptr);
        // Covers every second from two before now to 59 after, so any name the export makes up
        // while the test runs is already taken by a link.
        for (std::time_t t = now - 2; t < now + 60; ++t) {
            std::tm local{};
            localtime_r(&t, &local);
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
            make_symlink(elsewhere / "secret", desktop + "ombrel-analysis-" + stamp + ".csv");
        }
        // The first name nothing is at yet, of an export in the second `stamp`.
        const auto free_name = [&](const std::string& stamp) {
            struct stat st {};
            for (unsigned n = 1;; ++n) {
                const std::string path = desktop + numbered_name("ombrel-analysis-" + stamp + ".csv", n);
                if (lstat(path.c_str(), &st) != 0) return path;
            }
        };
        // Two exports in one second meet the same name: the second takes the
        // next one. Tried again should the second fall into the next second.
        for (int attempt = 0; attempt < 3; ++attempt) {
            // The expected names hold only within one second. If the clock moves on between the
            // prediction and the export, the attempt is run again instead of failing.
            const std::string second_before = file_timestamp();
            const std::string first = free_name(second_before);
            // On the first attempt the planted link must already hold the plain name, which pushes
            // the export to the second name.
            if (!first.ends_with(" (2).csv") && attempt == 0) return "the planted link is missing: " + first;
            apply(app, request::ExportAnalysis{});
            wait_for(app, [&] { return !(find_task(app.tasks, TaskKind::AnalysisExport) != nullptr); });
            const std::string first_status = app.analysis.status;
            if (first_status != "Exported: " + first) {
                if (file_timestamp() != second_before) continue;
                return "status: " + first_status;
            }
            const std::string text = read_file(first);
            // The two members of the group may come in either order, so both orders are accepted.
            if (text != "\xEF\xBB\xBFGroup,File bytes,Path\r\n1,4096,\"" + (d / "scan/=b") + "\"\r\n1,4096,\"" +
                            (d / "scan/a") + "\"\r\n" &&
                text != "\xEF\xBB\xBFGroup,File bytes,Path\r\n1,4096,\"" + (d / "scan/a") + "\"\r\n1,4096,\"" +
                            (d / "scan/=b") + "\"\r\n")
                return "file: " + text;
            const std::string second = free_name(second_before);
            apply(app, request::ExportAnalysis{});
            wait_for(app, [&] { return !(find_task(app.tasks, TaskKind::AnalysisExport) != nullptr); });
            if (file_timestamp() != second_before) continue;
            if (app.analysis.status != "Exported: " + second) return "second export: " + app.analysis.status;
            if (read_file(second) != text) return "the second file differs";
            if (read_file(first) != text) return "the first file changed";
            // The link's target must still hold exactly the six bytes make_file wrote.
            if (read_file(elsewhere / "secret") != std::string(6, 'x')) return "written through the link";
            return "";
        }
        return "every attempt crossed a second";
    }();
    EXPECT_EQ(failure, "");
}

// The path the window proposes is made up: saved twice, the second goes
// under the next free name and the path box follows (a comparison then reads
// the latest). A path typed is the user's: one that exists is refused, named.
TEST(AnalysisJobs, SnapshotsNeverReplaceAFile) {
    TempDir d;
    make_dir(d / "scan");
    make_file(d / "scan/a", 10, 10);
    TempDir out;
    TempDir elsewhere;
    make_file(elsewhere / "secret", 6, 6);
    make_symlink(elsewhere / "secret", out / "ombrel-snapshot-1.json");
    const std::string failure = [&]() -> std::string {
        AppState app;
        show_scan(app, d / "scan");
        // The box holds the proposed path, and a link already sits at that path, so each save has
        // to take the next free name.
        app.analysis.snapshot_path = app.analysis.suggested_snapshot_path = out / "ombrel-snapshot-1.json";
        const auto save = [&] {
            apply(app, request::StartAnalysis{AnalysisKind::SaveSnapshot});
            wait_for(app, [&] { return !(find_task(app.tasks, TaskKind::Analysis) != nullptr); });
            // get_if yields null when the result holds something other than a saved snapshot. In
            // that case the status is returned, marked as an error.
            const auto* saved = app.analysis.result ? std::get_if<SnapshotSaved>(&*app.analysis.result) : nullptr;
            return saved ? saved->path : "error: " + app.analysis.status;
        };
        for (const char* expected : {"ombrel-snapshot-1 (2).json", "ombrel-snapshot-1 (3).json"}) {
            const std::string path = save();
            if (path != out / expected) return "saved as " + path;
            if (app.analysis.snapshot_path != path) return "path box: " + app.analysis.snapshot_path;
            if (!read_file(path).starts_with("{")) return "not a snapshot: " + path;
        }
        const std::string first = read_file(out / "ombrel-snapshot-1 (2).json");
        // The box now names a file that exists; saving to it must fail with the system's File
        // exists text and leave both the file and the link's target alone.
        app.analysis.snapshot_path = out / "ombrel-snapshot-1 (2).json";
        if (const std::string path = save(); path != "error: " + (out / "ombrel-snapshot-1 (2).json") + ": File exists")
            return "typed: " + path;
        if (read_file(out / "ombrel-snapshot-1 (2).json") != first) return "the typed file changed";
        if (read_file(elsewhere / "secret") != std::string(6, 'x')) return "written through the link";
        return "";
    }();
    EXPECT_EQ(failure, "");
}

// An analysis reads the tree it started on; a move to the trash that ends
// meanwhile corrects that tree only once the analysis is over.
TEST(AnalysisJobs, TrashCorrectionWaitsForTheAnalysisReadingTheTree) {
    TempDir d;
    make_dir(d / "scan");
    make_file(d / "scan/big1", 8ull << 30);  // sparse: long to hash, nothing on disk
    make_file(d / "scan/big2", 8ull << 30);
    make_file(d / "scan/junk", 100, 100);
    const std::string failure = [&]() -> std::string {
        AppState app;
        show_scan(app, d / "scan");
        ScanView& v = (*find_view(app.views, d / "scan"));
        const NodeId junk = node_named(v, "junk");
        // Hashing the two large files keeps the analysis running long after the small move is
        // done.
        apply(app, request::StartAnalysis{AnalysisKind::FindDuplicates});
        if (!(find_task(app.tasks, TaskKind::Analysis) != nullptr)) return "no analysis job";
        apply(app, request::AskTrash{junk}, ViewSource::CentralPanel);
        apply(app, request::ConfirmTrash{});
        // Only the disk is watched here, so the move's result is not yet delivered.
        for (int i = 0; i < 500 && path_exists(d / "scan/junk"); ++i) std::this_thread::sleep_for(10ms);
        if (path_exists(d / "scan/junk")) return "never moved";
        // These polls would land the correction if it did not wait for the analysis reading the
        // tree.
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(10ms);
            poll_tasks(app.tasks, app);
        }
        if (!(find_task(app.tasks, TaskKind::Analysis) != nullptr)) return "the analysis ended too soon to tell";
        if (v.tree().is_deleted(junk)) return "the tree changed under the analysis";
        if (!(find_task(app.tasks, TaskKind::Trash) != nullptr)) return "the move was forgotten";
        // Stopping the analysis frees the tree, and the waiting correction then lands. The report
        // stays, marked as cancelled.
        apply(app, request::StopAnalysis{});
        wait_for(app, [&] { return !(find_task(app.tasks, TaskKind::Analysis) != nullptr) && !(find_task(app.tasks, TaskKind::Trash) != nullptr); });
        if (!v.tree().is_deleted(junk)) return "never corrected";
        if (!std::get<DuplicateReport>(*app.analysis.result).cancelled) return "not marked partial";
        return "";
    }();
    EXPECT_EQ(failure, "");
}

}  // namespace


