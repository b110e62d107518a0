// Every finished scan of a folder is kept as a scan file, as many per path as
// the setting says, and offered for comparison.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <thread>

#include "../scanner/temp_tree.h"
#include "app/apply_view_actions.h"
#include "app/scan_history.h"
#include "app/scan_task.h"
#include "scanner/scan_file_reader.h"
#include "settings/settings.h"

namespace {

using namespace std::chrono_literals;

// Forces a new scan even when the path already has a result, then polls the board every 2 ms, at
// most 2000 times (about 4 seconds of sleep), until no task is left. Finished scans and history
// writes are handed to app only by poll_tasks on this thread. The ASSERT leaves only this helper,
// so the test goes on with whatever the failed wait left.
void scan_and_wait(AppState& app, const std::string& path) {
    request_scan(app, path, true);
    for (int i = 0; i < 2000 && !app.tasks.tasks.empty(); ++i) {
        std::this_thread::sleep_for(2ms);
        poll_tasks(app.tasks, app);
    }
    ASSERT_TRUE(app.tasks.tasks.empty()) << "a scan or its history never ended";
}

// Cases: with no setting, three scans keep three files; with "2", three scans keep the newest two;
// with "0", two scans keep none.
TEST(ScanHistory, EachScanIsKeptUpToTheSetting) {
    TempDir state, config, d;
    // Points the state and config homes at temporary folders, so the history and the setting are
    // written there and not under the user's own.
    setenv("XDG_STATE_HOME", state.path.c_str(), 1);
    setenv("APPDATA", config.path.c_str(), 1);
    make_dir(d / "sub");
    make_file(d / "sub/a", 1000, 1000);
    make_file(d / "b", 20, 20);

    const struct {
        const char* keep;  // the setting; none: not set
        int scans;
        std::size_t kept;
    } cases[] = {{nullptr, 3, 3}, {"2", 3, 2}, {"0", 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep ? c.keep : "default");
        // All cases scan the same folder, so its history is cleared first; otherwise a case would
        // count files left by the one before.
        std::filesystem::remove_all(history_folder(d.path));
        if (c.keep) set_setting(std::pair<std::string, std::string>{"history_keep", c.keep}, {"history_keep"});
        else set_setting(std::nullopt, {"history_keep"});
        // A fresh AppState per case, so the first scan of each case does not find a view from the
        // last.
        AppState app;
        for (int i = 0; i < c.scans; ++i) scan_and_wait(app, d.path);
        const std::vector<KeptScan> kept = kept_scans(history_folder(d.path));
        ASSERT_EQ(kept.size(), c.kept);
        const ScanView* view = find_view(app.views, d.path);
        ASSERT_NE(view, nullptr);
        // Offered to compare with: the scans before the one shown.
        EXPECT_EQ(view->kept.size(), c.kept == 0 ? 0 : c.kept - 1);
        if (kept.empty()) continue;
        // The newest is the scan shown, read back whole.
        JobProgress progress;
        auto read = read_scan_file(kept.back().path, progress);
        ASSERT_TRUE(read) << read.error().message;
        // The root's size is compared only after aggregate() has run on the tree read back.
        read->tree.aggregate();
        EXPECT_EQ(read->tree.size[0], view->tree().size[0]);
        EXPECT_EQ(read->tree.name(0), d.path);
        for (const KeptScan& k : view->kept) EXPECT_NE(k.path, kept.back().path) << "the scan shown itself";
        if (kept.size() > 1) {
            // kept_scans lists oldest first and view->kept newest first, so with three kept the
            // view's first entry is kept[1], the one just before the scan shown.
            EXPECT_EQ(view->kept.front().path, kept[kept.size() - 2].path);  // newest first
        }
    }
}

// The analysis window compares the scan shown with a kept one, no snapshot
// saved by hand: what changed since is listed.
TEST(ScanHistory, KeptScanComparesWithTheScanShown) {
    TempDir state, config, d;
    setenv("XDG_STATE_HOME", state.path.c_str(), 1);
    setenv("APPDATA", config.path.c_str(), 1);
    // The default keeps more than one scan, so the first scan is still there to compare with after
    // the second.
    set_setting(std::nullopt, {"history_keep"});
    make_file(d / "grows", 100, 100);
    make_file(d / "goes", 50, 50);
    AppState app;
    scan_and_wait(app, d.path);
    // Between the two scans one file grows from 100 to 900, one is removed and one is added,
    // giving one row of each Change.
    make_file(d / "grows", 900, 900);
    ASSERT_EQ(unlink((d / "goes").c_str()), 0);
    make_file(d / "new", 7, 7);
    scan_and_wait(app, d.path);
    const std::vector<KeptScan> kept = find_view(app.views, d.path)->kept;
    ASSERT_EQ(kept.size(), 1u);  // the one before
    ViewActions actions;
    actions.push(request::CompareWithKept{kept.back().path});
    apply_view_actions(app, actions);
    for (int i = 0; i < 2000 && !app.tasks.tasks.empty(); ++i) {
        std::this_thread::sleep_for(2ms);
        poll_tasks(app.tasks, app);
    }
    ASSERT_TRUE(app.analysis.result) << app.analysis.status;
    const auto* compared = std::get_if<SnapshotCompared>(&*app.analysis.result);
    ASSERT_NE(compared, nullptr);
    std::map<std::string, Change> rows;
    for (const DiffRow& r : compared->rows) rows[r.path] = r.change;
    // Rows are keyed by path relative to the scanned folder, so the file names alone are expected.
    EXPECT_EQ(rows, (std::map<std::string, Change>{{"goes", Change::Removed}, {"grows", Change::Modified}, {"new", Change::Added}}));
}

// A tree read from a scan file is another machine's: it is never kept.
TEST(ScanHistory, ScanFilesAreNotKept) {
    TempDir state, config, d;
    setenv("XDG_STATE_HOME", state.path.c_str(), 1);
    setenv("APPDATA", config.path.c_str(), 1);
    const std::string file = d / "other.json";
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        // A minimal scan file whose root is named /far with one child x of size 5.
        std::fputs(R"([1,2,{},[{"name":"/far"},{"name":"x","asize":5}]])", f);
        std::fclose(f);
    }
    AppState app;
    open_scan_file(app, file);
    for (int i = 0; i < 2000 && !app.tasks.tasks.empty(); ++i) {
        std::this_thread::sleep_for(2ms);
        poll_tasks(app.tasks, app);
    }
    ASSERT_NE(find_view(app.views, file), nullptr);
    // Checked under both the root name stored in the file and the file's own path.
    EXPECT_TRUE(kept_scans(history_folder("/far")).empty());
    EXPECT_TRUE(kept_scans(history_folder(file)).empty());
}

TEST(ScanHistory, FolderNamesNeverEscapeTheHistory) {
    // Only the strings history_folder returns are checked, so a fixed /state needs no temporary
    // folder.
    setenv("XDG_STATE_HOME", "/state", 1);
    // The root alone, a parent reference, a path through .., a space and a byte that is not valid
    // UTF-8 must each become one safe name under the history folder.
    for (const char* path : {"/", "..", "/a/../b", "/x y/z", "/\xFF"}) {
        const std::string folder = history_folder(path);
        ASSERT_TRUE(folder.starts_with("/state/ombrel-disk/history/")) << folder;
        const std::string name = folder.substr(std::string("/state/ombrel-disk/history/").size());
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_NE(name, "..");
        EXPECT_NE(name, ".");
        EXPECT_FALSE(name.empty());
    }
    // A space and its percent-escaped spelling must not map to the same folder, or two paths would
    // share one history.
    EXPECT_NE(history_folder("/a b"), history_folder("/a%20b"));
}

}  // namespace
