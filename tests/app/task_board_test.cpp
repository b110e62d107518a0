// The rules of the window's background work that no single feature states:
// how tasks end, which tree a task reads and who waits for whom, which request
// counts when two arrive in one frame, and when a path is scanned again.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "../scanner/temp_tree.h"
#include "app/apply_view_actions.h"
#include "app/analysis_jobs.h"
#include "app/item_jobs.h"
#include "app/panel_tasks.h"
#include "app/scan_task.h"
#include "app/search_job.h"
#include "test_trees.h"

namespace {

using namespace std::chrono_literals;

struct Settings : ::testing::Environment {
    TempDir dir;
    void SetUp() override {
        setenv("APPDATA", dir.path.c_str(), 1);
        setenv("XDG_STATE_HOME", dir.path.c_str(), 1);
    }
};
[[maybe_unused]] ::testing::Environment* const settings = ::testing::AddGlobalTestEnvironment(new Settings);

// /r (0) ┬ a (1) ┬ deep.bin (2, 600)
//        │       └ near.txt (3, 100)
//        └ loose.bin (4, 250)
ScanView& show_known_tree(AppState& app) {
    app.views.current_path = "/r";
    return put_view(app.views, "/r", view_of([](FileTree& t) {
                        const NodeId a = t.push_node(0, "a", 0, 0, 0, NODE_DIR);
                        t.push_node(a, "deep.bin", 600, 0, 0, 0);
                        t.push_node(a, "near.txt", 100, 0, 0, 0);
                        t.push_node(0, "loose.bin", 250, 0, 0, 0);
                    }));
}

void poll_until(AppState& app, const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
        std::this_thread::sleep_for(2ms);
        poll_tasks(app.tasks, app);
    }
}

// Work that runs until it is told to stop, and says whether it was.
struct Stoppable {
    std::shared_ptr<std::atomic<bool>> saw_cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>>(false);
    std::optional<int> operator()(JobProgress& progress) const {
        started->store(true);
        while (!progress.cancel.load()) std::this_thread::sleep_for(1ms);
        saw_cancel->store(true);
        return 1;
    }
};

TEST(TaskBoard, DroppedTaskIsCancelledJoinedAndNeverFinishes) {
    AppState app;
    Stoppable work;
    bool finished = false;
    add_task<int>(app.tasks, TaskInfo{TaskKind::Search, "x", {}, nullptr, false}, work,
                  [&](AppState&, std::optional<int>) { finished = true; });
    while (!work.started->load()) std::this_thread::yield();
    drop_tasks(app.tasks, TaskKind::Search);
    EXPECT_TRUE(app.tasks.tasks.empty());
    // The thread was handed over, not detached: it ends once it sees the cancel.
    for (int i = 0; i < 1000 && retired_job_threads() > 0; ++i) {
        std::this_thread::sleep_for(1ms);
        reap_finished_jobs();
    }
    EXPECT_EQ(retired_job_threads(), 0u);
    EXPECT_TRUE(work.saw_cancel->load());
    poll_tasks(app.tasks, app);
    EXPECT_FALSE(finished);
}

TEST(TaskBoard, StopAllCancelsAndJoinsEveryTask) {
    AppState app;
    std::vector<Stoppable> works(3);
    const TaskKind kinds[] = {TaskKind::Scan, TaskKind::Analysis, TaskKind::ExportCsv};
    for (std::size_t i = 0; i < works.size(); ++i)
        add_task<int>(app.tasks, TaskInfo{kinds[i], "x", {}, nullptr, false}, works[i],
                      [](AppState&, std::optional<int>) { ADD_FAILURE() << "a stopped task finished"; });
    for (const Stoppable& w : works)
        while (!w.started->load()) std::this_thread::yield();
    stop_all_tasks(app.tasks);
    EXPECT_TRUE(app.tasks.tasks.empty());
    EXPECT_EQ(retired_job_threads(), 0u);  // joined before it returned
    for (const Stoppable& w : works) EXPECT_TRUE(w.saw_cancel->load());
}

// Every feature that reads a scan's tree on a task says so on the board, so
// a correction of that tree waits for it.
TEST(TaskBoard, EveryReaderOfTheTreeIsKnown) {
    TempDir dir;
    const std::string snapshot = dir / "none.json";
    const struct {
        TaskKind kind;
        std::function<void(AppState&)> start;
    } readers[] = {
        {TaskKind::Search, [](AppState& app) {
             app.top_bar.search_text = "*.bin";
             start_search(app);
         }},
        {TaskKind::ExportCsv, [](AppState& app) { start_export(app, 1, false); }},
        {TaskKind::Analysis, [](AppState& app) { start_analysis_job(app, AnalysisKind::FindDuplicates); }},
        {TaskKind::Overlay, [&](AppState& app) { start_overlay_from_snapshot(app, app.views.keys.at("/r"), snapshot); }},
        {TaskKind::TypeCount, [](AppState& app) { start_type_count(app, 1); }},
        {TaskKind::Largest, [](AppState& app) { start_largest(app); }},
    };
    for (const auto& r : readers) {
        AppState app;
        setenv("HOME", dir.path.c_str(), 1);  // the export's Desktop
        ScanView& view = show_known_tree(app);
        r.start(app);
        const Task* task = find_task(app.tasks, r.kind);
        ASSERT_NE(task, nullptr) << static_cast<int>(r.kind);
        EXPECT_EQ(task->info.reads, view.data) << static_cast<int>(r.kind);
        EXPECT_EQ(task->info.target.scan, view.key) << static_cast<int>(r.kind);
        stop_all_tasks(app.tasks);
    }
}

// A finished correction of a tree (a move to the trash) waits while any task
// reads that tree, whatever its kind; a reader of another tree holds nothing up.
TEST(TaskBoard, CorrectionWaitsForEveryReaderOfItsTree) {
    for (const TaskKind reader : {TaskKind::Search, TaskKind::ExportCsv, TaskKind::Analysis, TaskKind::Overlay,
                                  TaskKind::TypeCount, TaskKind::Largest}) {
        SCOPED_TRACE(static_cast<int>(reader));
        AppState app;
        ScanView& view = show_known_tree(app);
        ScanView other = view_of([](FileTree& t) { t.push_node(0, "x", 1, 0, 0, 0); }, "/o");
        auto [reading_sender, reading] = make_one_shot<int>();
        auto [elsewhere_sender, elsewhere] = make_one_shot<int>();
        auto [moved_sender, moved] = make_one_shot<int>();
        std::vector<std::string> ended;
        const auto note = [&](std::string what) {
            return [&ended, what](AppState&, std::optional<int>) { ended.push_back(what); };
        };
        add_job<int>(app.tasks, TaskInfo{reader, "", ref_to(view, 0), view.data, false}, job_from(std::move(reading)),
                     note("reader"));
        add_job<int>(app.tasks, TaskInfo{reader, "", ref_to(other, 0), other.data, false},
                     job_from(std::move(elsewhere)), note("elsewhere"));
        add_job<int>(app.tasks, TaskInfo{TaskKind::Trash, "", ref_to(view, 1), nullptr, true},
                     job_from(std::move(moved)), note("correction"));
        moved_sender.send(1);
        elsewhere_sender.send(1);
        poll_tasks(app.tasks, app);
        EXPECT_EQ(ended, (std::vector<std::string>{"elsewhere"}));
        reading_sender.send(1);
        poll_tasks(app.tasks, app);  // the reader ends; the correction may follow in the same pass or the next
        poll_tasks(app.tasks, app);
        EXPECT_EQ(ended, (std::vector<std::string>{"elsewhere", "reader", "correction"}));
        EXPECT_TRUE(app.tasks.tasks.empty());
    }
}

// At most one view request takes effect per frame: the one from the panel
// first in ViewSource's order, the later one within a panel; the
// application's own requests always do, and other requests are never dropped.
TEST(ViewRequests, OneViewRequestWinsPerFrame) {
    const struct {
        std::vector<std::pair<ViewSource, NodeId>> selects;
        NodeId selected;
    } cases[] = {
        {{{ViewSource::CentralPanel, 1}, {ViewSource::TreemapArea, 2}}, 2},
        {{{ViewSource::TreemapArea, 2}, {ViewSource::CentralPanel, 1}}, 2},
        {{{ViewSource::TreemapArea, 2}, {ViewSource::TreemapHeader, 3}, {ViewSource::Shortcut, 4}}, 3},
        {{{ViewSource::CentralPanel, 1}, {ViewSource::CentralPanel, 4}}, 4},  // a menu item over its click
        {{{ViewSource::Shortcut, 3}, {ViewSource::CentralPanel, 1}}, 1},
    };
    for (const auto& c : cases) {
        AppState app;
        ScanView& view = show_known_tree(app);
        ViewActions actions;
        for (const auto& [source, node] : c.selects) actions.push(request::Select{node}, source);
        actions.push(request::ToggleFolder{1}, ViewSource::TreemapArea);  // not a view request: applies too
        apply_view_actions(app, actions);
        EXPECT_EQ(view.selected, c.selected);
        EXPECT_EQ(view.folders.expanded[1], 1);
    }
    // The application's requests are not ranked: each applies in order.
    AppState app;
    ScanView& view = show_known_tree(app);
    ViewActions actions;
    actions.push(request::Select{2}, ViewSource::TreemapHeader);
    actions.push(request::Select{3});
    apply_view_actions(app, actions);
    EXPECT_EQ(view.selected, 3u);
}

TEST(ScanTasks, APathWithAResultOrARunningScanIsOnlySwitchedTo) {
    TempDir d;
    for (int i = 0; i < 200; ++i) {
        make_dir(d / ("d" + std::to_string(i)));
        for (int k = 0; k < 20; ++k) make_file(d / ("d" + std::to_string(i) + "/f" + std::to_string(k)), 1);
    }
    AppState app;
    request_scan(app, " " + d.path + " ", false);
    EXPECT_EQ(app.views.current_path, d.path);
    const Task* first = scan_task(app, d.path);
    ASSERT_NE(first, nullptr);
    const std::shared_ptr<JobProgress> first_progress = first->progress;
    request_scan(app, d.path, false);  // running: nothing new
    EXPECT_EQ(app.tasks.tasks.size(), 1u);
    EXPECT_EQ(scan_task(app, d.path)->progress, first_progress);

    request_scan(app, d.path, true);  // forced: the running scan is dropped for a new one
    ASSERT_EQ(app.tasks.tasks.size(), 1u);
    EXPECT_TRUE(first_progress->cancel);
    EXPECT_NE(scan_task(app, d.path)->progress, first_progress);
    poll_until(app, [&] { return app.tasks.tasks.empty(); });
    const ScanView* view = find_view(app.views, d.path);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->tree().files[0], 4000u);
    const ScanKey key = view->key;
    const std::shared_ptr<ScanData> scanned = view->data;

    request_scan(app, d.path, false);  // a result: nothing new
    EXPECT_TRUE(app.tasks.tasks.empty());
    request_scan(app, d.path, true);   // a rescan keeps the scan's key
    poll_until(app, [&] { return app.tasks.tasks.empty(); });
    ASSERT_NE(find_view(app.views, d.path), nullptr);
    EXPECT_EQ(find_view(app.views, d.path)->key, key);
    EXPECT_NE(find_view(app.views, d.path)->data, scanned);
}

}  // namespace
