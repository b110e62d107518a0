// Drives the real frame headless: an ImGui context without a renderer, fed
// synthetic pointer and keyboard input, with the settings in a temporary folder.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "app/apply_view_actions.h"
#include "app/app_state.h"
#include "app/change_texts.h"
#include "app/analysis_jobs.h"
#include "app/font_atlas.h"
#include "app/glyph_sets.h"
#include "app/scan_task.h"
#include "app/search_job.h"
#include "app/start_up.h"
#include "app/frame.h"
#include "app/folder_tree_view.h"
#include "app/keys.h"
#include "app/ui_probe.h"
#include "app/window_size.h"
#include "insights/snapshot.h"
#include "model/file_lists.h"
#include "scanner/exclude_rules.h"
#include "../scanner/temp_tree.h"
#include "settings/settings.h"
#include "test_trees.h"
#include "text/format.h"
#include "text/utf8.h"

namespace {

using namespace std::chrono_literals;


ImFontAtlas* shared_atlas = nullptr;
FontSet shared_fonts;

class Frame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared_atlas = new ImFontAtlas();
        FontState fonts;
        build_fonts(fonts, *shared_atlas);
        shared_fonts = fonts.fonts;
        unsigned char* pixels;
        int w, h;
        shared_atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
    }

    void SetUp() override {
        setenv("APPDATA", config.path.c_str(), 1);
        // Scans are kept in a history of their own, never the user's.
        setenv("XDG_STATE_HOME", config.path.c_str(), 1);
        setenv("LANG", "C", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        ImGui::CreateContext(shared_atlas);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 860);
        io.IniFilename = nullptr;
        io.KeyMap[ImGuiKey_Enter] = KEY_ENTER;
        probe_enable(true);
    }

    void TearDown() override {
        stop_all_tasks(app.tasks);
        probe_enable(false);
        ImGui::DestroyContext();
    }

    void start(std::vector<const char*> args = {}) {
        args.insert(args.begin(), "ombrel-disk");
        app = create_app(static_cast<int>(args.size()), args.data());
        app.fonts.fonts = shared_fonts;
        app.fonts.dirty = false;
        app.views.drives.clear();  // the machine's own mounts would make layouts differ
        frame();
    }

    void frame() { run_frame(nullptr); }

    // One frame, returning the text its widgets drew (labels, text lines,
    // tooltips) in drawing order, as ImGui's log captures it. The log ends
    // with the first top-level window that ends: the main window, or a
    // tooltip opened inside it, so a tooltip's text is the last part.
    std::string frame_text() {
        std::string text;
        run_frame(&text);
        return text;
    }

    void run_frame(std::string* text) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        probe_enable(true);  // only this frame's widgets
        ImGui::NewFrame();
        if (text) {
            // Headless, the clipboard is ImGui's own buffer: the log lands there.
            ImGui::SetClipboardText("");
            ImGui::LogToClipboard();
        }
        update(app);
        if (text) {
            ImGui::LogFinish();
            const char* logged = ImGui::GetClipboardText();
            *text = logged ? logged : "";
        }
        ImGui::Render();
        for (bool& k : io.KeysDown) k = false;
        io.KeyCtrl = false;
    }

    ProbeRect where(std::string_view name) {
        auto rect = probe_find(name);
        EXPECT_TRUE(rect) << "no widget " << name;
        return rect.value_or(ProbeRect{});
    }

    // Hover, press, release: ImGui buttons fire on release.
    void click(std::string_view name) {
        const ProbeRect r = where(name);
        click_at(r.cx(), r.cy());
    }

    void click_at(float x, float y, int button = 0) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        frame();
        io.MouseDown[button] = true;
        frame();
        io.MouseDown[button] = false;
        frame();
    }

    void double_click_at(float x, float y) {
        click_at(x, y);
        ImGuiIO& io = ImGui::GetIO();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }

    // A scan view of a known tree shown as the current path, each file as
    // large on the disk as it is long:
    // /r (0) ├ top (1) ┬ mid (2) ─ deep.bin (3, 600)
    //        │         └ near.bin (4, 100)
    //        ├ loose.bin (5, 250)
    //        └ empty (6, folder)
    ScanView& show_known_tree() {
        start();
        put_view(app.views, "/r", view_of([](FileTree& t) {
            const NodeId top = t.push_node(0, "top", 0, 0, 0, NODE_DIR);
            const NodeId mid = t.push_node(top, "mid", 0, 0, 0, NODE_DIR);
            t.push_node(mid, "deep.bin", 600, 600, 0, 0);
            t.push_node(top, "near.bin", 100, 100, 0, 0);
            t.push_node(0, "loose.bin", 250, 250, 0, 0);
            t.push_node(0, "empty", 0, 0, 0, NODE_DIR);
        }));
        app.views.current_path = "/r";
        frame();
        frame();
        return (*find_view(app.views, "/r"));
    }

    // The centre of a node's rectangle in the treemap, on screen.
    ImVec2 treemap_point(const ScanView& view, NodeId node) {
        const ProbeRect area = where("treemap_area");
        EXPECT_TRUE(view.treemap.cache);
        for (auto it = view.treemap.cache->hits.rbegin(); it != view.treemap.cache->hits.rend(); ++it)
            if (it->node == node)
                return ImVec2(area.x0 + it->rect.x + it->rect.w * 0.5f, area.y0 + it->rect.y + it->rect.h * 0.5f);
        ADD_FAILURE() << "node " << node << " has no rectangle";
        return ImVec2(-1, -1);
    }

    // Where the last frame drew `font`'s glyph for `c` with its top-left
    // corner inside `r`: the top of its text line. None when it did not.
    std::optional<float> drawn_line(ImFont* font, char32_t c, const ProbeRect& r) {
        const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
        EXPECT_TRUE(g) << "no glyph U+" << std::hex << static_cast<unsigned>(c);
        if (!g) return std::nullopt;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.uv.x == g->U0 && v.uv.y == g->V0 && v.pos.x >= r.x0 && v.pos.x < r.x1 && v.pos.y >= r.y0 &&
                    v.pos.y < r.y1)
                    return v.pos.y - g->Y0;
        return std::nullopt;
    }

    void press(int key, bool ctrl = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[key] = true;
        io.KeyCtrl = ctrl;
        frame();
        frame();
    }

    // A scan that stays running until the test sends its result or lets its
    // channel go.
    OneShotSender<ScanResult>& fake_running_scan(const std::string& path, std::shared_ptr<ScanFeed> feed = nullptr) {
        auto [sender, receiver] = make_one_shot<ScanResult>();
        senders.push_back(std::make_unique<OneShotSender<ScanResult>>(std::move(sender)));
        start_scan_task(app, path, job_from(std::move(receiver)), std::move(feed));
        return *senders.back();
    }

    // Frames until the name search under way has ended and its results are shown.
    void wait_for_search() {
        for (int i = 0; i < 500 && (find_task(app.tasks, TaskKind::Search) != nullptr); ++i) {
            std::this_thread::sleep_for(1ms);
            frame();
        }
        ASSERT_FALSE((find_task(app.tasks, TaskKind::Search) != nullptr));
        frame();
    }

    void wait_for_scans() {
        for (int i = 0; i < 500 && !(find_task(app.tasks, TaskKind::Scan) == nullptr); ++i) {
            std::this_thread::sleep_for(10ms);
            frame();
        }
        ASSERT_TRUE((find_task(app.tasks, TaskKind::Scan) == nullptr));
    }

    TempDir config;
    TempDir tree;
    AppState app;
    std::vector<std::unique_ptr<OneShotSender<ScanResult>>> senders;
};

TEST_F(Frame, ScanButtonScansThePathBox) {
    make_file(tree / "a.bin", 5000, 5000);
    start();
    app.top_bar.path_input = tree.path;
    frame();
    click("scan");
    EXPECT_EQ(app.views.current_path, tree.path);
    EXPECT_TRUE((scan_task(app, tree.path) != nullptr) || (find_view(app.views, tree.path) != nullptr));
    wait_for_scans();
    ASSERT_TRUE((find_view(app.views, tree.path) != nullptr));
    EXPECT_EQ((*find_view(app.views, tree.path)).tree().size[0], 5000u);
}

TEST_F(Frame, EnterOnAScannedPathOnlySwitches) {
    start({tree.path.c_str()});
    EXPECT_EQ(app.top_bar.path_input, tree.path);  // the path given at start is in the box
    wait_for_scans();
    app.views.current_path = "/";
    app.top_bar.path_input = tree.path;
    frame();
    click("path");
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    press(KEY_ENTER);
    EXPECT_EQ(app.views.current_path, tree.path);
    EXPECT_TRUE((find_task(app.tasks, TaskKind::Scan) == nullptr));

    // The button offers a rescan of it, which does start one: a job for the
    // path at once, then a fresh tree that sees what changed on disk.
    const std::shared_ptr<ScanData> before = (*find_view(app.views, tree.path)).data;
    make_file(tree / "new.bin", 700, 700);
    click("scan");
    EXPECT_TRUE((scan_task(app, tree.path) != nullptr));
    wait_for_scans();
    ASSERT_TRUE((find_view(app.views, tree.path) != nullptr));
    EXPECT_NE((*find_view(app.views, tree.path)).data, before);
    EXPECT_EQ((*find_view(app.views, tree.path)).tree().size[0], 700u);
    EXPECT_EQ(before->tree.size[0], 0u);
}

// A scan file opened from its window (or --open at start) becomes a scan of
// its own: browsable, its header naming the file and when it was scanned, its
// items not on this disk (Trash refused, Copy path allowed).
TEST_F(Frame, ScanFileOpensAsAScanWhosePathsAreNotHere) {
    const std::string file = tree.path + "/server.json";
    {
        std::ofstream out(file);
        out << R"([1,2,{"progname":"ncdu","progver":"1.18","timestamp":1700000000},)"
            << R"([{"name":"/srv"},{"name":"big.bin","asize":5000,"dsize":8192},)"
            << R"([{"name":"logs"},{"name":"a.log","asize":300,"dsize":4096}]]])";
    }
    start();
    click("open_file");
    ASSERT_TRUE(app.dialogs.open_file);
    *app.dialogs.open_file = file;
    frame();
    frame();  // a window that sizes itself shows from its second frame
    click("open_file_open");
    EXPECT_FALSE(app.dialogs.open_file);
    wait_for_scans();
    frame();
    const ScanView* view = find_view(app.views, file);
    ASSERT_NE(view, nullptr) << (app.status ? app.status->text : "");
    EXPECT_EQ(app.views.current_path, file);
    EXPECT_EQ(view->tree().size[0], 5300u);
    EXPECT_EQ(view->tree().allocated[0], 8192u + 4096u);
    EXPECT_EQ(view->tree().path_of(2), "/srv/logs");
    EXPECT_FALSE(view->data->paths_on_disk);
    EXPECT_EQ(view->data->from_file.file, file);
    EXPECT_EQ(view->data->from_file.scanned_at, 1700000000u);
    const std::string shown = frame_text();
    EXPECT_NE(shown.find("read from the scan file " + file), std::string::npos) << shown;
    EXPECT_NE(shown.find("ncdu 1.18"), std::string::npos) << shown;
    ViewActions actions;
    actions.push(request::AskTrash{1}, ViewSource::CentralPanel);
    apply_view_actions(app, actions);
    EXPECT_FALSE(app.dialogs.pending_delete) << "an item of a scan file was offered to the trash";
    EXPECT_EQ(no_path_reason(*view->data), "This item comes from a scan file; it is not on this computer's disks");

    // Rescan reads the file again; a broken one says where it broke.
    {
        std::ofstream out(file, std::ios::trunc);
        out << R"([1,2,{},[{"name":"/srv"},{"name":"x","asize":)";
    }
    click("scan");
    wait_for_scans();
    frame();
    ASSERT_TRUE(app.status);
    EXPECT_NE(app.status->text.find(file + ": "), std::string::npos) << app.status->text;
    EXPECT_NE(app.status->text.find(" at byte "), std::string::npos) << app.status->text;
    EXPECT_EQ(find_view(app.views, file)->tree().size[0], 5300u) << "a failed read replaced the tree shown";

    // Started with --open, the file is read as the window opens.
    {
        std::ofstream out(file, std::ios::trunc);
        out << R"([1,0,{},[{"name":"/x"},{"name":"y","asize":7}]])";
    }
    app = AppState{};
    start({"--open", file.c_str()});
    wait_for_scans();
    ASSERT_NE(find_view(app.views, file), nullptr);
    EXPECT_EQ(find_view(app.views, file)->tree().size[0], 7u);
    EXPECT_EQ(app.top_bar.path_input, file);
}

TEST_F(Frame, StopReturnsThePathToItsPreviousState) {
    start();
    // Never scanned: back to the placeholder.
    app.top_bar.path_input = tree.path;
    fake_running_scan(tree.path);
    auto progress = scan_task(app, tree.path)->progress;
    app.views.current_path = tree.path;
    frame();
    click("stop");
    EXPECT_FALSE((scan_task(app, tree.path) != nullptr));
    EXPECT_TRUE(progress->cancel);
    frame();  // requests take effect after the frame that made them
    EXPECT_TRUE(probe_find("scan_placeholder"));

    // Scanned before: the old result stays.
    click("scan_placeholder");
    wait_for_scans();
    const void* old_tree = (*find_view(app.views, tree.path)).data.get();
    fake_running_scan(tree.path);
    frame();
    click("stop");
    EXPECT_TRUE((find_task(app.tasks, TaskKind::Scan) == nullptr));
    ASSERT_TRUE((find_view(app.views, tree.path) != nullptr));
    EXPECT_EQ((*find_view(app.views, tree.path)).data.get(), old_tree);
}

// A tree growing as a walk's does: nodes appended folder by folder, a folder
// flagged NODE_NOT_READ until its own entries come; the window is shown it
// through a feed the test publishes to, and its outcome when the test says.
struct GrowingScan {
    FileTree tree;
    std::mutex lock;
    std::shared_ptr<ScanFeed> feed = std::make_shared<ScanFeed>();
    SnapshotPublisher publisher{.feed = feed};

    GrowingScan() { tree.push_node(NO_NODE, "/live", 0, 0, 0, NODE_DIR | NODE_NOT_READ); }
    // A folder read: its entries appended, sub-folders waiting.
    void list(NodeId folder, const std::vector<std::pair<std::string, std::uint64_t>>& files,
              const std::vector<std::string>& folders = {}) {
        std::lock_guard g(lock);
        tree.flags[folder] &= static_cast<std::uint8_t>(~NODE_NOT_READ);
        for (const auto& f : folders) tree.push_node(folder, f, 0, 0, 0, NODE_DIR | NODE_NOT_READ);
        for (const auto& [name, size] : files) tree.push_node(folder, name, size, size, 0, 0);
    }
    void publish() { publish_growing(publisher, tree, lock); }
    // The outcome as the driver finishes it; unread folders flagged when stopped.
    ScanOutcome outcome(bool stopped) const {
        ScanOutcome out;
        out.tree = tree;
        for (NodeId i = 0; i < out.tree.node_count(); ++i)
            if (out.tree.flags[i] & NODE_NOT_READ) out.tree.flags[i] |= NODE_UNREADABLE;
        out.tree.aggregate();
        out.index = ChildIndex::build(out.tree);
        out.index.sort_all_by_size(out.tree);
        out.stopped = stopped;
        return out;
    }
};

// A scan still running shows as it grows: its folders with their totals so
// far, largest first, the ones not read yet marked; rows open and select
// meanwhile, while what needs the whole tree waits and says so, and the
// treemap says it is partial. At its end the finished tree takes the place of
// the last snapshot with the selection, the open folders and the zoom kept.
TEST_F(Frame, ScanStillRunningIsBrowsedAndKeepsTheSelectionAtItsEnd) {
    start();
    GrowingScan scan;
    OneShotSender<ScanResult>& sender = fake_running_scan("/live", scan.feed);
    app.views.current_path = "/live";
    frame();
    EXPECT_TRUE(scan.feed->wanted) << "the scan shown is asked for what it has read";
    EXPECT_EQ(current_view(app), nullptr) << "nothing read yet, nothing to show";

    scan.list(0, {{"loose.bin", 300}}, {"big", "small"});  // big 1, small 2, loose.bin 3
    scan.list(2, {{"s.bin", 100}});                         // s.bin 4
    scan.publish();
    frame();
    ScanView* view = current_view(app);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(still_reading(*view));
    EXPECT_EQ(find_view(app.views, "/live"), nullptr) << "a snapshot passed for a finished scan";
    EXPECT_EQ(view->tree().size[0], 400u);
    std::vector<NodeId> rows;
    for (const VisibleRow& r : view->folders.rows) rows.push_back(r.node);
    EXPECT_EQ(rows, (std::vector<NodeId>{0, 3, 2, 1}));  // largest first; big not read yet
    EXPECT_TRUE(scan.feed->wanted);
    EXPECT_TRUE(probe_find("treemap_partial"));
    EXPECT_TRUE(probe_find("status_stop"));
    const ProbeRect unread = where("row1");
    ImGui::GetIO().MousePos = ImVec2(unread.x0 + 40, unread.cy());
    frame();
    std::string shown = frame_text();
    EXPECT_NE(shown.find("This folder has not been read yet"), std::string::npos) << shown;

    // Opened and selected meanwhile; the trash, the export and the search wait.
    const ProbeRect small_row = where("row2");
    click_at(small_row.x0 + 4 + 16 + 8, small_row.cy());
    EXPECT_EQ(view->folders.expanded[2], 1);
    click_at(where("row4").x0 + 300, where("row4").cy());
    EXPECT_EQ(view->selected, 4u);
    click("export");
    click("search");
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    ViewActions asked;
    asked.push(request::AskTrash{4}, ViewSource::CentralPanel);
    asked.push(request::Search{});
    apply_view_actions(app, asked);
    EXPECT_FALSE(app.dialogs.pending_delete);
    EXPECT_EQ(find_task(app.tasks, TaskKind::ExportCsv), nullptr);
    EXPECT_EQ(find_task(app.tasks, TaskKind::Search), nullptr);
    ImGui::GetIO().MousePos = ImVec2(where("export").cx(), where("export").cy());
    frame();
    shown = frame_text();
    EXPECT_NE(shown.find("Available when the scan ends"), std::string::npos) << shown;

    // The scan reads on: the next snapshot re-sorts, the user's choices stay.
    scan.list(1, {{"huge.bin", 5000}});  // huge.bin 5
    scan.publish();
    frame();
    view = current_view(app);
    ASSERT_NE(view, nullptr);
    rows.clear();
    for (const VisibleRow& r : view->folders.rows) rows.push_back(r.node);
    EXPECT_EQ(rows, (std::vector<NodeId>{0, 1, 3, 2, 4}));
    EXPECT_EQ(view->selected, 4u);
    ViewActions zoom;
    zoom.push(request::Zoom{2});
    apply_view_actions(app, zoom);
    frame();
    EXPECT_EQ(current_view(app)->treemap.root, 2u);
    EXPECT_EQ(current_view(app)->selected, 2u);
    click_at(where("row4").x0 + 300, where("row4").cy());

    sender.send(scan.outcome(false));
    frame();
    EXPECT_TRUE(app.views.live.empty());
    const ScanView* done = find_view(app.views, "/live");
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(current_view(app), done);
    EXPECT_EQ(done->data->state, TreeState::Finished);
    EXPECT_EQ(done->tree().size[0], 5400u);
    EXPECT_EQ(done->selected, 4u);
    EXPECT_EQ(done->treemap.root, 2u);
    EXPECT_EQ(done->folders.expanded[2], 1);
    frame();
    EXPECT_FALSE(probe_find("treemap_partial"));
    EXPECT_FALSE(probe_find("status_stop"));
    ImGui::GetIO().MousePos = ImVec2(where("export").cx(), where("export").cy());
    frame();
    shown = frame_text();
    EXPECT_EQ(shown.find("Available when the scan ends"), std::string::npos) << shown;
}

// Stop (or Escape) on a scan shown as it grows keeps what it had read: the
// scan ends early with it, and the tree shows marked incomplete in the status
// bar and its root row, the folders it never read flagged, with Rescan to
// finish. The selection made meanwhile stays.
TEST_F(Frame, StopKeepsWhatTheScanFound) {
    start();
    auto scan = std::make_shared<GrowingScan>();
    scan->list(0, {{"a.bin", 10}}, {"read", "never"});  // read 1, never 2, a.bin 3
    scan->list(1, {{"r.bin", 70}});                     // r.bin 4
    // Told to stop, it ends with what it read once the test lets it.
    auto release = std::make_shared<std::atomic<bool>>(false);
    Job<ScanResult> job = start_job<ScanResult>("/live", [scan, release](JobProgress& progress) -> std::optional<ScanResult> {
        while (!progress.cancel || !*release) std::this_thread::sleep_for(1ms);
        if (!progress.keep_partial) return std::nullopt;
        return ScanResult(scan->outcome(true));
    });
    start_scan_task(app, "/live", std::move(job), scan->feed);
    app.views.current_path = "/live";
    app.top_bar.path_input = "/live";
    frame();
    scan->publish();
    frame();
    ASSERT_NE(current_view(app), nullptr);
    click_at(where("row1").x0 + 300, where("row1").cy());
    EXPECT_EQ(current_view(app)->selected, 1u);

    press(KEY_ESCAPE);
    const Task* stopping = find_task(app.tasks, TaskKind::Scan);
    ASSERT_NE(stopping, nullptr) << "the scan was dropped, not stopped";
    EXPECT_TRUE(stopping->progress->cancel);
    EXPECT_TRUE(stopping->progress->keep_partial);
    EXPECT_EQ(scan_task(app, "/live"), nullptr);
    frame();
    EXPECT_TRUE(probe_find("stopping"));
    EXPECT_TRUE(still_reading(*current_view(app))) << "the last snapshot stays until the tree comes";
    EXPECT_FALSE(scan->feed->wanted);
    *release = true;
    wait_for_scans();
    frame();
    const ScanView* kept = find_view(app.views, "/live");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->data->state, TreeState::Stopped);
    EXPECT_EQ(kept->selected, 1u);
    EXPECT_EQ(kept->tree().size[0], 80u);
    EXPECT_EQ(kept->tree().flags[2], NODE_DIR | NODE_UNREADABLE | NODE_NOT_READ);
    EXPECT_TRUE(probe_find("incomplete"));
    EXPECT_TRUE(probe_find("status_rescan"));
    ImGui::GetIO().MousePos = ImVec2(where("row0").x0 + 40, where("row0").cy());
    frame();
    std::string shown = frame_text();
    EXPECT_NE(shown.find("Incomplete: the scan was stopped. Rescan to finish it"), std::string::npos) << shown;
    const ProbeRect never = where("row2");
    ImGui::GetIO().MousePos = ImVec2(never.x0 + 40, never.cy());
    frame();
    shown = frame_text();
    EXPECT_NE(shown.find("Not read: the scan was stopped"), std::string::npos) << shown;
    EXPECT_TRUE(find_view(app.views, "/live")->kept.empty());
    EXPECT_EQ(find_task(app.tasks, TaskKind::History), nullptr) << "a stopped scan went into the history";
}

TEST_F(Frame, DriveClickOnlySwitches) {
    start();
    app.views.drives = {DriveInfo{true, 1000, 400, tree.path}, DriveInfo{false, 0, 0, "/"}};
    frame();
    click("drive0");
    EXPECT_EQ(app.views.current_path, tree.path);
    EXPECT_EQ(app.top_bar.path_input, tree.path);
    EXPECT_TRUE((find_task(app.tasks, TaskKind::Scan) == nullptr));
    EXPECT_TRUE(probe_find("scan_placeholder"));
}

TEST_F(Frame, F5RescansOnlyWithoutATextFocus) {
    start();
    app.views.current_path = tree.path;
    frame();
    click("search");
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    press(KEY_F5);
    EXPECT_TRUE((find_task(app.tasks, TaskKind::Scan) == nullptr));

    // Clicking empty space drops the focus; now F5 scans the current path.
    ImGui::GetIO().MousePos = ImVec2(1200, 848);  // the status bar
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    ImGui::GetIO().MouseDown[0] = false;
    frame();
    frame();
    ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    press(KEY_F5);
    EXPECT_TRUE((scan_task(app, tree.path) != nullptr) || (find_view(app.views, tree.path) != nullptr));
}

TEST_F(Frame, CtrlFFocusesTheSearchBox) {
    start();
    ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    press(KEY_F, true);
    // The focus request lands on the box within the next frames, as the window
    // loop's follow-up frames deliver them.
    for (int i = 0; i < 3 && !ImGui::GetIO().WantTextInput; ++i) frame();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    ImGui::GetIO().AddInputCharacter('q');
    frame();
    EXPECT_EQ(app.top_bar.search_text, "q");
}

// A query in Arabic is stored as typed (the caret edits it so) and drawn as
// it reads once the box lets go of the keyboard; the atlas takes up
// characters typed, not only scanned.
TEST_F(Frame, RightToLeftQueryIsDrawnShapedOnceTheBoxLetsGo) {
    show_known_tree();
    const ProbeRect box = where("search");
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(box.cx(), box.cy());
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    ASSERT_TRUE(io.WantTextInput);
    for (const char32_t c : std::u32string(U"ملف"))
        io.AddInputCharacter(static_cast<unsigned>(c));
    frame();
    EXPECT_EQ(app.top_bar.search_text, "ملف");
    EXPECT_TRUE(app.fonts.dirty) << "typed letters new to the atlas";
    std::string shown = frame_text();
    EXPECT_EQ(shown.find("\uFED2\uFEE0\uFEE3"), std::string::npos) << "shaped while being edited";

    io.MousePos = ImVec2(box.cx(), box.y1 + 200);  // elsewhere: the box lets go
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    frame();
    ASSERT_FALSE(io.WantTextInput);
    shown = frame_text();
    EXPECT_NE(shown.find("\uFED2\uFEE0\uFEE3"), std::string::npos) << shown;  // ملف read right to left
    EXPECT_EQ(app.top_bar.search_text, "ملف") << "the query itself is unchanged";
}

TEST_F(Frame, DeleteAsksOnlyForASelectionWithoutTextFocus) {
    make_file(tree / "f", 10);
    start({tree.path.c_str()});
    wait_for_scans();
    press(KEY_DELETE);
    EXPECT_FALSE(app.dialogs.pending_delete);  // nothing selected

    (*find_view(app.views, tree.path)).selected = 1;
    click("search");
    press(KEY_DELETE);
    EXPECT_FALSE(app.dialogs.pending_delete);  // the search box takes the key

    ImGui::GetIO().MousePos = ImVec2(1200, 848);  // the status bar
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    ImGui::GetIO().MouseDown[0] = false;
    frame();
    press(KEY_DELETE);
    ASSERT_TRUE(app.dialogs.pending_delete);
    EXPECT_EQ(app.dialogs.pending_delete->item.scan, find_view(app.views, tree.path)->key);
    EXPECT_EQ(app.dialogs.pending_delete->item.node, 1u);

    // The scanned root itself is never offered for deletion.
    app.dialogs.pending_delete.reset();
    (*find_view(app.views, tree.path)).selected = 0;
    press(KEY_DELETE);
    EXPECT_FALSE(app.dialogs.pending_delete);
}

TEST_F(Frame, StatusMessageLastsUnderEightSeconds) {
    start();
    const auto now = std::chrono::steady_clock::now();
    app.now = now;
    app.status = StatusMessage{"x", now - 7900ms};
    EXPECT_TRUE(status_visible(app));
    app.status->set_at = now - 8000ms;
    EXPECT_FALSE(status_visible(app));
    // A shown message asks for the frame that hides it.
    set_status(app, "y");
    frame();
    ASSERT_TRUE(app.repaint_after);
    EXPECT_GT(*app.repaint_after, 7.5);
    EXPECT_LE(*app.repaint_after, 8.0);
}

// The offer under a volume whose MFT was refused starts the opener; what
// it answers decides what follows. A dismissed or refused prompt changes
// nothing and says nothing; any other failure is said, in the opener's words.
TEST_F(Frame, ReadingWithRightsSaysOnlyWhatWentWrong) {
    ScanView& view = show_known_tree();
    EXPECT_FALSE(probe_find("read_with_rights")) << "offered for a scan that was not refused";
    view.data->mft_denied = true;
    view.data->mft_device = "/dev/sdz1";
    const std::string shown = frame_text();
    EXPECT_NE(shown.find("Read this volume with administrator rights"), std::string::npos) << shown;
    const std::shared_ptr<ScanData> before = view.data;

    TempDir dir;
    struct Case {
        const char* body;
        std::string status;  // none: nothing said
    };
    const Case cases[] = {
        {"exit 126", ""},
        {"exit 127", ""},
        {"echo 'ombrel-volume-opener: /dev/sdz1 does not hold an NTFS file system' >&2; exit 4",
         "Cannot read /dev/sdz1 with administrator rights: /dev/sdz1 does not hold an NTFS file system"},
    };
    for (const Case& c : cases) {
        const std::string launcher = dir / "launcher";
        std::ofstream(launcher) << "#!/bin/sh\n" << c.body << "\n";
        chmod(launcher.c_str(), 0755);
        app.volume_opener = {launcher, "/opener"};
        app.status.reset();
        frame();
        click("read_with_rights");
        for (int i = 0; i < 500 && find_task(app.tasks, TaskKind::VolumeRights); ++i) {
            std::this_thread::sleep_for(10ms);
            frame();
        }
        ASSERT_FALSE(find_task(app.tasks, TaskKind::VolumeRights)) << c.body;
        frame();
        if (c.status.empty()) EXPECT_FALSE(app.status) << c.body << ": " << app.status->text;
        else EXPECT_EQ(app.status ? app.status->text : "", c.status) << c.body;
        EXPECT_FALSE(find_task(app.tasks, TaskKind::Scan)) << c.body;
        EXPECT_EQ(find_view(app.views, "/r")->data, before) << c.body;
    }
}

// The whole offer as the window takes it, the opener run directly (as root)
// instead of through pkexec: the volume is read again through the
// descriptor and shown read by its MFT.
TEST_F(Frame, ReadingWithRightsRescansThroughTheOpenedDevice) {
    TempDir dir;
    const std::string image = dir / "ntfs.img";
    make_file(image, 16 << 20);
    if (geteuid() != 0 || run_program({"mkntfs", "-F", "-Q", "-q", image}).status != 0)
        GTEST_SKIP() << "needs root and mkntfs";
    const auto loop = attach_loop(image);
    if (!loop) GTEST_SKIP() << "no loop device";
    const std::string device = loop->path;

    start();
    // As a scan refused the device would have left it: walked, with the offer.
    put_view(app.views, device, view_of([](FileTree&) {}, device.c_str()));
    app.views.current_path = device;
    ScanView& walked = *find_view(app.views, device);
    walked.data->mft_denied = true;
    walked.data->mft_device = device;
    app.volume_opener = {OMBREL_VOLUME_OPENER_BUILT};
    frame();
    click("read_with_rights");
    for (int i = 0; i < 500 && (find_task(app.tasks, TaskKind::VolumeRights) || find_task(app.tasks, TaskKind::Scan));
         ++i) {
        std::this_thread::sleep_for(10ms);
        frame();
    }
    ASSERT_FALSE(find_task(app.tasks, TaskKind::VolumeRights));
    ASSERT_FALSE(find_task(app.tasks, TaskKind::Scan));
    const ScanView* read = find_view(app.views, device);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->data->used_mft) << (app.status ? app.status->text : "");
    EXPECT_FALSE(read->data->mft_denied);
    EXPECT_GT(read->tree().node_count(), 10u);
    EXPECT_FALSE(probe_find("read_with_rights"));
}

TEST_F(Frame, ExactToggleIsSavedAtOnce) {
    start();
    ASSERT_FALSE(app.prefs.search_exact);
    click("exact");
    EXPECT_TRUE(app.prefs.search_exact);
    EXPECT_EQ(get_setting("search_exact"), "1");
    click("exact");
    EXPECT_EQ(get_setting("search_exact"), "0");
}

TEST_F(Frame, ThemeSwitchIsWrittenInTheSameFrame) {
    set_setting(std::pair<std::string, std::string>{"theme", "dark"}, {"theme"});
    start();
    ASSERT_EQ(app.prefs.theme, ThemePreference::Dark);
    const ProbeRect r = where("theme");
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(r.cx(), r.cy());
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();  // the click lands in this frame, and so does the write
    EXPECT_EQ(app.prefs.theme, ThemePreference::Light);
    EXPECT_EQ(get_setting("theme"), "light");
    // In either theme the hovered row never looks more selected than the selected one.
    const auto selection_stronger = [] {
        const ImGuiStyle& style = ImGui::GetStyle();
        return style.Colors[ImGuiCol_Header].w > style.Colors[ImGuiCol_HeaderHovered].w;
    };
    frame();
    EXPECT_TRUE(selection_stronger());
    click("theme");
    EXPECT_EQ(get_setting("theme"), "dark");
    frame();
    EXPECT_TRUE(selection_stronger());
}

// The measure switch: space on disk at first, saved the moment it changes,
// and followed by the treemap, the shares, the default order, the type
// table, the legend and the status bar's total; a scan shown later takes it
// up too. A 10 GiB file with nothing written takes no room on the disk, so
// it has no area until sizes are apparent ones, when it fills nearly all.
TEST_F(Frame, MeasureSwitchChangesWhatSizesAre) {
    make_file(tree / "disk.img", std::uint64_t{10} << 30);
    make_file(tree / "data.bin", 1 << 20, 1 << 20);
    make_dir(tree / "many");
    for (int i = 0; i < 500; ++i) make_file(tree / ("many/an-empty-file-" + std::to_string(i)), 0);
    start({tree.path.c_str()});
    wait_for_scans();
    frame();
    ScanView* shown = current_view(app);
    ASSERT_TRUE(shown);
    ScanView& view = *shown;
    std::map<std::string, NodeId> by_name;
    for (NodeId n = 1; n < view.tree().node_count(); ++n)
        if (view.tree().parent[n] == 0) by_name[std::string(view.tree().name(n))] = n;
    const NodeId img = by_name.at("disk.img"), data = by_name.at("data.bin");
    ASSERT_EQ(app.prefs.measure, Measure::Disk);
    EXPECT_EQ(view.measure, Measure::Disk);
    EXPECT_EQ(view.index().order, Measure::Disk) << "the scan sorts for the measure shown";
    const auto area_of = [&](NodeId n) {
        double area = 0;
        for (const HitRect& h : view.treemap.cache->hits)
            if (h.node == n) area += double(h.rect.w) * h.rect.h;
        return area;
    };
    ASSERT_TRUE(view.treemap.cache);
    const double whole = double(view.treemap.cache->width) * view.treemap.cache->height;
    EXPECT_EQ(area_of(img), 0.0);
    EXPECT_GT(area_of(data), 0.5 * whole);
    EXPECT_EQ(fraction_of_parent(view.tree(), img, view.measure), 0.0);
    EXPECT_EQ(view.folders.sort, (SortState{SortKey::Allocated, true}));
    EXPECT_EQ(view.folders.rows[1].node, data);
    EXPECT_LT(view.tree().allocated[0], std::uint64_t{4} << 20);
    EXPECT_NE(frame_text().find(tree.path + ": " + format_size(view.tree().allocated[0])), std::string::npos);

    click("measure");
    frame();  // the list is placed under the switch once it has been measured
    ASSERT_TRUE(probe_find("measure_choice1"));
    click("measure_choice1");
    EXPECT_EQ(app.prefs.measure, Measure::Apparent);
    EXPECT_EQ(get_setting("measure"), "apparent");
    EXPECT_EQ(view.measure, Measure::Apparent);
    EXPECT_EQ(view.folders.sort, (SortState{SortKey::Size, true}));
    EXPECT_EQ(view.folders.rows[1].node, img);
    frame();
    ASSERT_TRUE(view.treemap.cache);
    EXPECT_EQ(view.treemap.cache->measure, Measure::Apparent);
    EXPECT_GT(area_of(img), 0.99 * whole);
    EXPECT_GT(fraction_of_parent(view.tree(), img, view.measure), 0.99);
    ASSERT_FALSE(view.treemap.legend.empty());
    EXPECT_EQ(view.treemap.legend.front().extension, "img");
    ASSERT_TRUE(view.types.rows && !view.types.rows->empty());
    EXPECT_EQ(view.types.rows->front().extension, "img");
    EXPECT_NE(frame_text().find(tree.path + ": " + format_size(view.tree().size[0])), std::string::npos);

    // A list the user sorted keeps its order; the largest files are by the measure.
    current_view(app)->mode = ViewMode::Largest;
    frame();
    ASSERT_TRUE(view.lists.largest);
    EXPECT_EQ(view.lists.largest->front(), img);
    click("measure");
    frame();
    click("measure_choice0");
    EXPECT_EQ(get_setting("measure"), "disk");
    frame();
    ASSERT_TRUE(view.lists.largest);
    EXPECT_EQ(view.lists.largest->front(), data);
    // Nothing on the disk: among the empty files, after every file that takes room.
    const auto at = std::find(view.lists.largest->begin(), view.lists.largest->end(), img);
    ASSERT_NE(at, view.lists.largest->end());
    for (auto it = at; it != view.lists.largest->end(); ++it) EXPECT_EQ(view.tree().allocated[*it], 0u);

    // Read back at the next start, and taken up by a scan shown after the switch.
    set_setting(std::pair<std::string, std::string>{"measure", "apparent"}, {"measure"});
    start();
    EXPECT_EQ(app.prefs.measure, Measure::Apparent);
    put_view(app.views, "/r", view_of([](FileTree& t) { t.push_node(0, "x", 5, 4096, 0, 0); }));
    app.views.current_path = "/r";
    frame();
    EXPECT_EQ(current_view(app)->measure, Measure::Apparent);
    EXPECT_EQ(current_view(app)->folders.sort, (SortState{SortKey::Size, true}));
}

TEST_F(Frame, SummaryAndProgressDecimals) {
    start({tree.path.c_str()});
    wait_for_scans();
    ScanView& view = (*find_view(app.views, tree.path));
    view.data->elapsed = 3.14159;
    const std::string summary = scan_summary_text(view);
    EXPECT_EQ(summary.substr(0, tree.path.size() + 2), tree.path + ": ");
    EXPECT_NE(summary.find(", 0 files, scanned in 3.14 s (directory walk), memory "), std::string::npos) << summary;
    // A volume that holds NTFS but whose MFT could not be read was walked: the summary says why.
    EXPECT_EQ(summary.find("MFT ("), std::string::npos) << summary;
    view.data->mft_error = "unexpected NTFS geometry";
    const std::string walked = scan_summary_text(view);
    EXPECT_EQ(walked, summary + " — Could not read the MFT (unexpected NTFS geometry); folders walked instead");

    Task job{1, {}, std::make_shared<JobProgress>(), std::chrono::steady_clock::now() - 3140ms, {}, {}};
    job.progress->done = 1234;
    job.progress->bytes = 2048;
    EXPECT_EQ(scan_progress_text(job, job.started + 3140ms), "Scanning (directory walk)… 1,234 items, 2.0 KB, 3.1 s");
    job.progress->done = 1;
    EXPECT_EQ(scan_progress_text(job, job.started + 3140ms), "Scanning (directory walk)… 1 item, 2.0 KB, 3.1 s");
    job.progress->done = 1234;
    job.progress->total = 5000;
    EXPECT_EQ(scan_progress_text(job, job.started + 3140ms), "Reading MFT… 1,234 / 5,000 records, 3.1 s");
    set_current_language(Language::De);
    // German groups digits with "." and marks decimals with ",".
    EXPECT_EQ(scan_progress_text(job, job.started + 3140ms), "Lese MFT… 1.234 / 5.000 Einträge, 3,1 s");
    job.progress->total = 0;
    EXPECT_EQ(scan_progress_text(job, job.started + 3140ms), "Scanne (Ordnerdurchlauf)… 1.234 Elemente, 2,0 KB, 3,1 s");
    set_current_language(Language::En);
}

TEST_F(Frame, RunningScansRepaintAndCountInTheBackground) {
    start();
    fake_running_scan("/a");
    fake_running_scan("/b");
    app.views.current_path = "/a";
    frame();
    ASSERT_TRUE(app.repaint_after);
    EXPECT_LE(*app.repaint_after, 0.1);
    senders.clear();  // both end without sending
    frame();
    EXPECT_TRUE((find_task(app.tasks, TaskKind::Scan) == nullptr));
    frame();
    EXPECT_FALSE(app.repaint_after);  // idle: no frames until input
}

TEST_F(Frame, LanguageMenuSwitchesSavesAndRefreshesFonts) {
    start();
    ASSERT_EQ(current_language(), Language::En);
    click("language");
    frame();  // a new popup measures itself in its first frame and settles in the next
    ASSERT_TRUE(probe_find("lang3"));
    click("lang3");
    EXPECT_EQ(current_language(), Language::Ja);
    EXPECT_EQ(get_setting("lang"), "ja");
    EXPECT_EQ(app.fonts.language, Language::Ja);
    EXPECT_TRUE(app.fonts.dirty);  // rebuilt before the next frame, Japanese forms first

    // Choosing the current language again changes nothing.
    set_setting(std::nullopt, {"lang"});
    app.fonts.dirty = false;
    frame();  // the top bar's texts, now Japanese, move the menu
    click("language");
    frame();
    click("lang3");
    EXPECT_FALSE(get_setting("lang"));
    EXPECT_FALSE(app.fonts.dirty);
    set_current_language(Language::En);
}

// Names collate as the language shown reads them: a Spanish reader finds ñ
// after n, the folder tree and the file lists sorted by name follow the switch.
TEST_F(Frame, NameOrderFollowsTheLanguage) {
    start();
    put_view(app.views, "/r", view_of([](FileTree& t) {
        t.push_node(0, "oa", 1, 0, 0, 0);   // 1
        t.push_node(0, "ña", 2, 0, 0, 0);   // 2
        t.push_node(0, "nz", 3, 0, 0, 0);   // 3
        t.push_node(0, "n10", 4, 0, 0, 0);  // 4
        t.push_node(0, "n9", 5, 0, 0, 0);   // 5
    }));
    app.views.current_path = "/r";
    ScanView& view = (*find_view(app.views, "/r"));
    view.lists.search_results = {1, 2, 3, 4, 5};
    view.lists.largest = std::vector<NodeId>{5, 4, 3, 2, 1};
    ViewActions sort;
    sort.push(request::SortFolderTree{{SortKey::Name, false}});
    sort.push(request::SortFileTable{{SortKey::Name, false}});
    apply_view_actions(app, sort);
    const auto rows = [&] {
        std::vector<NodeId> out;
        for (const VisibleRow& r : view.folders.rows)
            if (r.depth == 1) out.push_back(r.node);
        return out;
    };
    const std::vector<NodeId> english = {5, 4, 2, 3, 1}, spanish = {5, 4, 3, 2, 1};
    EXPECT_EQ(rows(), english);
    EXPECT_EQ(view.lists.search_results, english);
    ViewActions switch_language;
    switch_language.push(request::SetLanguage{Language::Es});
    apply_view_actions(app, switch_language);
    EXPECT_EQ(rows(), spanish);
    EXPECT_EQ(view.lists.search_results, spanish);
    EXPECT_EQ(*view.lists.largest, spanish);
    set_current_language(Language::En);
}

TEST_F(Frame, ScannedNamesGrowTheAtlas) {
    make_file(tree / "한글-ملف.txt", 10);
    // start() clears the flag before its first frame, which may already
    // take the scan's end: cleared after it, the end could be missed.
    start({tree.path.c_str()});
    wait_for_scans();
    EXPECT_TRUE(app.fonts.names.has(U'한'));
    EXPECT_TRUE(app.fonts.names.has(U'ل'));
    EXPECT_TRUE(app.fonts.dirty);
}

TEST_F(Frame, HeaderClicksSortTheTree) {
    ScanView& view = show_known_tree();
    click("tree_hdr0");  // Name starts ascending
    EXPECT_EQ(view.folders.sort, (SortState{SortKey::Name, false}));
    EXPECT_EQ(view.folders.rows[1].node, 6u);  // "empty" first
    click("tree_hdr0");
    EXPECT_EQ(view.folders.sort, (SortState{SortKey::Name, true}));
    EXPECT_EQ(view.folders.rows[1].node, 1u);  // "top" first
    click("tree_hdr5");  // Files starts descending
    EXPECT_EQ(view.folders.sort, (SortState{SortKey::Files, true}));
    view.folders.sort = default_sort(Measure::Disk);
    frame();
    click("tree_hdr3");  // "% of parent" toggles the order by space on disk, which its shares are of
    EXPECT_EQ(view.folders.sort, (SortState{SortKey::Allocated, false}));
    EXPECT_EQ(view.folders.rows[1].node, 6u);  // the empty folder, smallest
}

TEST_F(Frame, ArrowBoxTogglesAndSelectsTheRestOnlySelects) {
    ScanView& view = show_known_tree();
    ASSERT_EQ(view.folders.expanded[1], 0);
    const ProbeRect row = where("row1");  // "top", depth 1
    const float arrow_x = row.x0 + 4 + 16 + 8;
    click_at(arrow_x, row.cy());
    EXPECT_EQ(view.selected, 1u);
    EXPECT_EQ(view.folders.expanded[1], 1);
    EXPECT_EQ(view.folders.rows.size(), 6u);  // root, top, mid, near.bin, loose.bin, empty
    const ProbeRect again = where("row1");
    click_at(again.x0 + 300, again.cy());
    EXPECT_EQ(view.folders.expanded[1], 1);
    EXPECT_EQ(view.selected, 1u);
    const ProbeRect loose = where("row5");
    click_at(loose.x0 + 300, loose.cy());
    EXPECT_EQ(view.selected, 5u);
}

TEST_F(Frame, TreemapDoubleClickZoomsIntoTheTopLevelFolder) {
    ScanView& view = show_known_tree();
    const ImVec2 deep = treemap_point(view, 3);
    double_click_at(deep.x, deep.y);
    EXPECT_EQ(view.treemap.root, 1u);  // "top", not deep.bin's own folder "mid"
    EXPECT_EQ(view.selected, 1u);
    EXPECT_TRUE(app.layout.treemap_shown);

    // A file lying directly in the shown folder: the double-click zooms nowhere.
    frame();
    const ImVec2 near_file = treemap_point(view, 4);
    double_click_at(near_file.x, near_file.y);
    EXPECT_EQ(view.treemap.root, 1u);
    EXPECT_EQ(view.selected, 4u);  // the first click of the two revealed it
}

TEST_F(Frame, RightClickGoesUpExceptAtTheRoot) {
    ScanView& view = show_known_tree();
    const ImVec2 loose = treemap_point(view, 5);
    click_at(loose.x, loose.y, 1);
    EXPECT_EQ(view.treemap.root, 0u);
    EXPECT_FALSE(view.selected);

    ViewActions zoom;
    zoom.push(request::Zoom{2});
    apply_view_actions(app, zoom);
    frame();
    const ImVec2 inside = treemap_point(view, 3);
    click_at(inside.x, inside.y, 1);
    EXPECT_EQ(view.treemap.root, 1u);
}

TEST_F(Frame, TreemapRasterIsRebuiltOnlyWhenItsKeyChanges) {
    ScanView& view = show_known_tree();
    ASSERT_TRUE(view.treemap.cache);
    const long uploads = texture_uploads();
    const int width = view.treemap.cache->width;
    ImGuiIO& io = ImGui::GetIO();
    for (float x : {100.0f, 400.0f, 800.0f}) {
        io.MousePos = ImVec2(x, 700);
        frame();
    }
    EXPECT_EQ(texture_uploads(), uploads);
    io.DisplaySize.x += 1;
    frame();
    EXPECT_EQ(texture_uploads(), uploads + 1);
    EXPECT_EQ(view.treemap.cache->width, width + 1);
    view.highlight_ext = "bin";
    frame();
    EXPECT_EQ(texture_uploads(), uploads + 2);
}

TEST_F(Frame, ClickingTheTreemapRevealsInTheTree) {
    ScanView& view = show_known_tree();
    const ImVec2 deep = treemap_point(view, 3);
    click_at(deep.x, deep.y);
    EXPECT_EQ(view.selected, 3u);
    EXPECT_EQ(view.folders.expanded[1], 1);
    EXPECT_EQ(view.folders.expanded[2], 1);
    EXPECT_EQ(current_view(app)->mode, ViewMode::Folders);
    frame();  // the reveal's scroll request is taken by the tree
    EXPECT_FALSE(view.folders.scroll_to_row);
}

// A reveal opens the folders above the item and centres its row at once,
// although the rows above it did not exist in the frame before.
TEST_F(Frame, RevealOfADeepItemInACollapsedTreeLandsInView) {
    start();
    NodeId target = NO_NODE;
    put_view(app.views, "/r", view_of([&](FileTree& t) {
        // Two rows until the reveal; then the target is the last of 400.
        const NodeId big = t.push_node(0, "big", 0, 0, 0, NODE_DIR);
        t.push_node(0, "small", 1, 0, 0, 0);
        for (int i = 0; i < 400; ++i) {
            const NodeId sub = t.push_node(big, "sub" + std::to_string(i), 0, 0, 0, NODE_DIR);
            const NodeId file = t.push_node(sub, "file", static_cast<std::uint64_t>(1000 - i), 0, 0, 0);
            if (i == 399) target = file;
        }
    }));
    app.views.current_path = "/r";
    frame();
    frame();
    ScanView& view = (*find_view(app.views, "/r"));
    ViewActions actions;
    actions.push(request::Reveal{target}, ViewSource::TreemapArea);
    apply_view_actions(app, actions);
    frame();
    const auto row = probe_find("row" + std::to_string(target));
    ASSERT_TRUE(row) << "the revealed row was not drawn";
    const ProbeRect area = where("tree_area");
    EXPECT_GE(row->y0, area.y0);
    EXPECT_LE(row->y1, area.y1);
    EXPECT_EQ(view.selected, target);
}

// At any depth and window width, a row's indent, arrow and folder glyph stay
// inside the Name column, and the name keeps room to be read.
TEST_F(Frame, DeepRowsStayInsideTheNameColumn) {
    start();
    NodeId deepest = 0;
    put_view(app.views, "/r", view_of([&](FileTree& t) {
        for (int i = 0; i < 40; ++i) deepest = t.push_node(deepest, "level" + std::to_string(i), 0, 0, 0, NODE_DIR);
        t.push_node(deepest, "file.bin", 5, 0, 0, 0);
    }));
    app.views.current_path = "/r";
    for (const ImVec2 size : {ImVec2(1280, 860), ImVec2(800, 600)}) {
        ImGui::GetIO().DisplaySize = size;
        frame();
        ViewActions actions;
        actions.push(request::Reveal{deepest}, ViewSource::TreemapArea);
        apply_view_actions(app, actions);
        frame();
        frame();
        const ProbeRect name = where("tree_hdr0");
        const ProbeRect size_column = where("tree_hdr1");
        EXPECT_GT(size_column.x1 - size_column.x0, 40.0f) << "Size gave way";
        EXPECT_GE(name.x1 - name.x0, 200.0f) << size.x;
        const ProbeRect row = where("row" + std::to_string(deepest));
        ImGuiWindow* rows = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).find("tree_rows") != std::string_view::npos) rows = w;
        ASSERT_NE(rows, nullptr);
        const ImDrawList& list = *rows->DrawList;
        const ImU32 folder_glyph = IM_COL32(232, 190, 80, 255);
        float glyph_right = 0;
        int glyph_vertices = 0;
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            for (unsigned e = 0; e < cmd.ElemCount; ++e) {
                const ImDrawVert& v = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + e)])];
                if (v.col != folder_glyph) continue;
                const float painted = std::min(v.pos.x, cmd.ClipRect.z);
                EXPECT_LE(painted, name.x1 + 0.5f) << "a folder glyph paints over the next column at width " << size.x;
                if (v.pos.y >= row.y0 && v.pos.y <= row.y1) {
                    glyph_right = std::max(glyph_right, painted);
                    ++glyph_vertices;
                }
            }
        }
        EXPECT_GT(glyph_vertices, 0);
        EXPECT_GE(name.x1 - glyph_right, 80.0f) << "no room left for the deepest name at width " << size.x;
    }
}

// At the smallest usual window, in long and wide languages, no widget of the
// top bar covers another or leaves the window, and the type table folds away.
TEST_F(Frame, SmallWindowLaysOutWithoutOverlap) {
    show_known_tree();
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    for (Language lang : {Language::En, Language::Ja, Language::Fr, Language::De, Language::Ru, Language::Es}) {
        set_current_language(lang);
        frame();
        frame();
        // Inside what the bar shows: its padding clips what reaches the edge.
        const float right = 800.0f - ImGui::GetStyle().WindowPadding.x;
        const char* names[] = {"path",     "scan",  "search", "exact",        "measure",   "export",
                               "language", "theme", "about",  "scan_options", "open_file", "pro"};
        std::vector<std::pair<std::string, ProbeRect>> rects;
        for (const char* n : names) rects.emplace_back(n, where(n));
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const ProbeRect& a = rects[i].second;
            EXPECT_GE(a.x0, 0.0f) << language_code(lang) << " " << rects[i].first;
            EXPECT_LE(a.x1, right) << language_code(lang) << " " << rects[i].first;
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                const ProbeRect& b = rects[j].second;
                const bool overlap = a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
                EXPECT_FALSE(overlap) << language_code(lang) << ": " << rects[i].first << " covers " << rects[j].first;
            }
        }
        EXPECT_TRUE(probe_find("side_toggle")) << language_code(lang);
        EXPECT_FALSE(probe_find("ext_hdr0")) << "the type table takes room on a narrow window";
    }
    click("side_toggle");
    frame();
    EXPECT_TRUE(probe_find("ext_hdr0"));
    set_current_language(Language::En);
}

// Deep folders with long names: the breadcrumb gives way to "…" and keeps the
// current folder and the legend inside the window; the treemap's tooltip
// cuts the path's middle so the file's own name stays visible.
TEST_F(Frame, LongPathsStayInsideTheWindow) {
    start();
    NodeId deepest = 0, file = 0;
    put_view(app.views, "/r", view_of([&](FileTree& t) {
        for (int i = 0; i < 25; ++i)
            deepest = t.push_node(deepest, "a-rather-long-folder-name-" + std::to_string(i), 0, 0, 0, NODE_DIR);
        file = t.push_node(deepest, "the-file-at-the-end.mp4", 5000, 5000, 0, 0);
        t.push_node(deepest, "notes.txt", 100, 100, 0, 0);
    }));
    app.views.current_path = "/r";
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    frame();
    ViewActions actions;
    actions.push(request::Zoom{deepest}, ViewSource::TreemapHeader);
    apply_view_actions(app, actions);
    frame();
    frame();
    EXPECT_TRUE(probe_find("crumb_more"));
    const ProbeRect current = where("crumb25");
    EXPECT_LE(current.x1, 800.0f);
    const ProbeRect legend = where("legend0");
    EXPECT_LE(legend.x1, 800.0f);
    EXPECT_GE(legend.x0, current.x1);

    ScanView& view = (*find_view(app.views, "/r"));
    const ImVec2 at = treemap_point(view, file);
    ImGui::GetIO().MousePos = at;
    frame();
    const std::string shown = frame_text();
    EXPECT_NE(shown.find("the-file-at-the-end.mp4"), std::string::npos) << shown;
    EXPECT_NE(shown.find("…"), std::string::npos) << shown;
    bool found = false;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (!w->Active || !(w->Flags & ImGuiWindowFlags_Tooltip)) continue;
        found = true;
        EXPECT_GE(w->Pos.x, 0.0f);
        EXPECT_LE(w->Pos.x + w->Size.x, 800.0f);
        EXPECT_LE(w->Pos.y + w->Size.y, 600.0f);
    }
    EXPECT_TRUE(found) << "no tooltip";
}

// Zoomed in, the legend counts the folder; back at the root it takes the
// whole scan's totals the type table keeps, largest first whatever the
// table's order.
TEST_F(Frame, LegendFollowsTheZoom) {
    start();
    put_view(app.views, "/r", view_of([](FileTree& t) {
        const NodeId top = t.push_node(0, "top", 0, 0, 0, NODE_DIR);
        t.push_node(top, "a.mp4", 100, 100, 0, 0);
        t.push_node(top, "b.txt", 40, 40, 0, 0);
        t.push_node(0, "c.png", 300, 300, 0, 0);
        t.push_node(0, "d.txt", 460, 460, 0, 0);
    }));
    app.views.current_path = "/r";
    frame();
    ScanView& view = (*find_view(app.views, "/r"));
    const auto text = [](const std::vector<ExtStat>& stats) {
        std::string out;
        for (const ExtStat& s : stats) out += s.extension + " " + std::to_string(s.bytes) + " " + std::to_string(s.files) + "; ";
        return out;
    };
    const NodeId folder = 1;
    view.types.sort = {SortKey::Extension, false};
    view.types.rows = ext_table_rows(view.tree(), view.types.sort);
    view.treemap.root = folder;
    frame();
    EXPECT_EQ(text(view.treemap.legend), text(extension_stats(view.tree(), view.index(), folder)));
    view.treemap.root = 0;
    frame();
    EXPECT_EQ(text(view.treemap.legend), text(extension_stats(view.tree(), view.index(), 0)));
    EXPECT_NE(text(view.treemap.legend), text(*view.types.rows));  // the table's order is not the legend's
}

TEST_F(Frame, LegendHighlightsAType) {
    ScanView& view = show_known_tree();
    ASSERT_EQ(view.treemap.legend_root, 0u);
    ASSERT_FALSE(view.treemap.legend.empty());
    EXPECT_EQ(view.treemap.legend[0].extension, "bin");
    click("legend0");
    EXPECT_EQ(view.highlight_ext, "bin");
    frame();
    EXPECT_FALSE(probe_find("legend0"));  // the legend gives way to the highlight button
    click("unhighlight");
    EXPECT_FALSE(view.highlight_ext);
    click("treemap_toggle");
    EXPECT_FALSE(app.layout.treemap_shown);
    frame();
    EXPECT_FALSE(probe_find("up"));
    EXPECT_FALSE(probe_find("treemap_area"));
    EXPECT_TRUE(probe_find("treemap_toggle"));
}

TEST_F(Frame, RowMenusOfferWhatTheItemAllows) {
    ScanView& view = show_known_tree();
    const ProbeRect root = where("row0");
    click_at(root.x0 + 300, root.cy(), 1);
    frame();
    EXPECT_TRUE(probe_find("menu_zoom"));
    EXPECT_TRUE(probe_find("menu_export"));
    EXPECT_FALSE(probe_find("menu_delete"));  // never the scanned root
    EXPECT_FALSE(probe_find("menu_reveal"));  // already in the tree

    ImGui::GetIO().MousePos = ImVec2(1200, 848);
    click_at(1200, 848);  // closes the menu
    const ProbeRect file = where("row5");
    click_at(file.x0 + 300, file.cy(), 1);
    frame();
    EXPECT_FALSE(probe_find("menu_zoom"));
    EXPECT_FALSE(probe_find("menu_export"));
    ASSERT_TRUE(probe_find("menu_open"));
    EXPECT_LT(where("menu_open").y0, where("menu_copy").y0);  // a file's menu starts with Open
    click("menu_delete");
    ASSERT_TRUE(app.dialogs.pending_delete);
    EXPECT_EQ(app.dialogs.pending_delete->item.node, 5u);
    frame();
    frame();  // a dialog that sizes itself settles on its second frame
    click("trash_cancel");  // the question holds the window until answered
    EXPECT_FALSE(app.dialogs.pending_delete);

    const ProbeRect top = where("row1");
    click_at(top.x0 + 300, top.cy(), 1);
    frame();
    click("menu_zoom");
    EXPECT_EQ(view.treemap.root, 1u);
    EXPECT_EQ(view.selected, 1u);
}

// Refresh in a folder's menu, and F5 with the folder selected, read that
// folder again on a task: the selection stays on it and its rows show what is
// on the disk now. F5 on the root rescans the whole path.
TEST_F(Frame, RefreshReadsTheFolderAgainAndKeepsTheSelection) {
    make_dir(tree / "docs");
    make_file(tree / "docs/a.txt", 1000, 1000);
    make_file(tree / "top.bin", 5000, 5000);
    start({tree.path.c_str()});
    wait_for_scans();
    ScanView& view = *find_view(app.views, tree.path);
    const NodeId docs = *find_relative(view.tree(), view.index(), "docs");
    view.folders.expanded[docs] = 1;
    frame();
    const ProbeRect row = where("row" + std::to_string(docs));
    click_at(row.x0 + 300, row.cy());
    ASSERT_EQ(view.selected, docs);
    const auto wait_for_refresh = [&] {
        for (int i = 0; i < 500 && find_task(app.tasks, TaskKind::Refresh); ++i) {
            std::this_thread::sleep_for(10ms);
            frame();
        }
        ASSERT_FALSE(find_task(app.tasks, TaskKind::Refresh));
        frame();
    };
    const auto shown_row = [&](const char* relative) -> std::string {
        const auto node = find_relative(view.tree(), view.index(), relative);
        if (!node) return "not in the tree";
        return probe_find("row" + std::to_string(*node)) ? "" : "no row";
    };

    make_file(tree / "docs/b.txt", 30'000, 30'000);
    click_at(row.x0 + 300, row.cy(), 1);
    frame();
    click("menu_refresh");
    EXPECT_FALSE(find_task(app.tasks, TaskKind::Scan));  // not the whole path
    wait_for_refresh();
    EXPECT_EQ(&view, find_view(app.views, tree.path));
    EXPECT_EQ(view.selected, docs);
    EXPECT_EQ(view.tree().size[docs], 31'000u);
    EXPECT_EQ(view.tree().size[0], 36'000u);
    EXPECT_EQ(shown_row("docs/b.txt"), "");
    // Now the largest item at the top: the rows follow the new sizes.
    EXPECT_EQ(view.folders.rows[1].node, docs);

    make_file(tree / "docs/c.txt", 70, 70);
    press(KEY_F5);
    EXPECT_FALSE(find_task(app.tasks, TaskKind::Scan));
    wait_for_refresh();
    EXPECT_EQ(view.selected, docs);
    EXPECT_EQ(view.tree().files[0], 4u);
    EXPECT_EQ(shown_row("docs/c.txt"), "");

    view.selected = 0;
    press(KEY_F5);
    EXPECT_TRUE(find_task(app.tasks, TaskKind::Scan));
    EXPECT_FALSE(find_task(app.tasks, TaskKind::Refresh));
}

// A scan file's items are another machine's: Refresh is offered disabled with
// the reason and never tried; a volume read through its MFT says that the
// whole volume is read again.
TEST_F(Frame, RefreshOfAScanFileItemIsRefused) {
    ScanView& view = show_known_tree();
    view.data->from_file.file = "/elsewhere/scan.json";
    view.data->paths_on_disk = false;
    const ProbeRect top = where("row1");
    click_at(top.x0 + 300, top.cy(), 1);
    frame();
    ASSERT_TRUE(probe_find("menu_refresh"));
    click("menu_refresh");
    EXPECT_FALSE(find_task(app.tasks, TaskKind::Refresh));
    EXPECT_FALSE(find_task(app.tasks, TaskKind::Scan));
    EXPECT_FALSE(refresh_offer(view, 1).why_not.empty());

    view.data->from_file.file.clear();
    view.data->used_mft = true;
    EXPECT_EQ(refresh_offer(view, 1).label, "重新整理（重新讀取整個磁碟區）");
    EXPECT_TRUE(refresh_offer(view, 1).why_not.empty());
}

// Enter in the search box runs the search over the scan shown and switches to
// its list; Exact flipped with a query runs it again. A double-click shows the
// item in the folder tree.
// A search runs on a job: a newer one replaces it before it shows, another
// panel chosen meanwhile stays, and a rescan meanwhile drops what it found.
TEST_F(Frame, SearchRunsOnItsOwnJob) {
    ScanView& view = show_known_tree();
    const auto search = [&](const char* text) {
        app.top_bar.search_text = text;
        ViewActions actions;
        actions.push(request::Search{});
        apply_view_actions(app, actions);
    };
    search("deep");
    search("loose");
    wait_for_search();
    EXPECT_EQ(view.lists.query, "loose");
    EXPECT_EQ(view.lists.search_results, (std::vector<NodeId>{5}));
    EXPECT_EQ(current_view(app)->mode, ViewMode::Search);

    // The user goes back to the tree while a search runs: the tree stays.
    search("deep");
    current_view(app)->mode = ViewMode::Folders;
    wait_for_search();
    EXPECT_EQ(current_view(app)->mode, ViewMode::Folders);
    EXPECT_EQ(view.lists.query, "deep");

    search("near");
    ASSERT_TRUE((find_task(app.tasks, TaskKind::Search) != nullptr));
    // The scan shown is replaced before the search's results are taken.
    const std::shared_ptr<const ScanData> searched = find_task(app.tasks, TaskKind::Search)->info.reads;
    put_view(app.views, "/r", view_of([](FileTree& t) { t.push_node(0, "near.bin", 5, 0, 0, 0); }));
    wait_for_search();
    EXPECT_TRUE((*find_view(app.views, "/r")).lists.search_results.empty());
    EXPECT_NE((*find_view(app.views, "/r")).data, searched);
}

// The status bar lists a job running in the background, with how far it is
// once it knows.
TEST_F(Frame, StatusBarShowsABackgroundJob) {
    ScanView& view = show_known_tree();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    add_task<std::expected<ChangeOverlay, std::string>>(
        app.tasks, TaskInfo{TaskKind::Overlay, std::string(tr("計算變更中…")), ref_to(view, 0), view.data, false},
        [released](JobProgress& progress) -> std::optional<std::expected<ChangeOverlay, std::string>> {
            progress.total = 200;
            progress.done = 50;
            released.wait();
            return std::nullopt;
        },
        [](AppState&, std::optional<std::expected<ChangeOverlay, std::string>>) {});
    while (find_task(app.tasks, TaskKind::Overlay)->progress->done.load() == 0) std::this_thread::yield();
    const std::string shown = frame_text();
    EXPECT_NE(shown.find("Working out the changes… 25%"), std::string::npos) << shown;
    release.set_value();
    for (int i = 0; i < 500 && (find_task(app.tasks, TaskKind::Overlay) != nullptr); ++i) {
        std::this_thread::sleep_for(1ms);
        frame();
    }
    EXPECT_FALSE((find_task(app.tasks, TaskKind::Overlay) != nullptr));
}

TEST_F(Frame, SearchFromTheTopBarListsTheMatches) {
    show_known_tree();
    click("mode2");
    frame();
    EXPECT_TRUE(probe_find("search_hint"));  // nothing searched yet

    app.top_bar.search_text = "BIN";
    frame();
    click("search");
    press(KEY_ENTER);
    frame();
    wait_for_search();
    ASSERT_EQ(current_view(app)->mode, ViewMode::Search);
    ScanView& view = (*find_view(app.views, "/r"));
    EXPECT_EQ(view.lists.query, "BIN");
    EXPECT_EQ(view.lists.search_results, (std::vector<NodeId>{3, 5, 4}));  // largest first
    ASSERT_TRUE(probe_find("item3"));
    EXPECT_LT(where("item3").y0, where("item5").y0);

    click("exact");  // the whole name must match now: none does
    frame();
    wait_for_search();
    EXPECT_TRUE(app.prefs.search_exact);
    EXPECT_TRUE(view.lists.search_results.empty());
    click("exact");
    frame();
    wait_for_search();
    ASSERT_EQ(view.lists.search_results.size(), 3u);

    const ProbeRect deep = where("item3");
    double_click_at(deep.cx(), deep.cy());
    frame();
    EXPECT_EQ(current_view(app)->mode, ViewMode::Folders);
    EXPECT_EQ(view.selected, 3u);
    EXPECT_EQ(view.folders.expanded[2], 1);
}

// The largest files, and the type table whose rows toggle the highlight the
// treemap's legend shares.
TEST_F(Frame, LargestFilesAndTheTypeTable) {
    ScanView& view = show_known_tree();
    click("mode1");
    frame();
    ASSERT_TRUE(view.lists.largest);
    EXPECT_EQ(*view.lists.largest, (std::vector<NodeId>{3, 5, 4}));
    EXPECT_TRUE(probe_find("item3"));

    ASSERT_TRUE(probe_find("type0"));  // .bin, the only type
    click("type0");
    EXPECT_EQ(view.highlight_ext, "bin");
    frame();
    EXPECT_TRUE(probe_find("unhighlight"));  // the legend shows it too
    click("type0");
    EXPECT_FALSE(view.highlight_ext);
    frame();
    click("legend0");
    EXPECT_EQ(view.highlight_ext, "bin");
    click("type0");  // and the table clears what the legend set
    EXPECT_FALSE(view.highlight_ext);
}

// Enter typed into a text field never answers the question: the dialog holds
// the keys, and a field the user tries to type in meanwhile takes none.
TEST_F(Frame, EnterElsewhereNeverConfirmsTheTrash) {
    show_known_tree();
    for (const char* field : {"search", "path"}) {
        SCOPED_TRACE(field);
        const ProbeRect box = where(field);
        ViewActions ask;
        ask.push(request::AskTrash{5}, ViewSource::CentralPanel);
        apply_view_actions(app, ask);
        frame();
        frame();
        ASSERT_TRUE(probe_find("trash_confirm"));
        click_at(box.cx(), box.cy());  // behind the dialog: not focused
        app.top_bar.focus_search = true;  // Ctrl+F asks for the search box
        frame();
        press(KEY_ENTER);
        frame();
        EXPECT_FALSE(find_task(app.tasks, TaskKind::Trash)) << "Enter in the " << field << " box moved the item";
        ASSERT_TRUE(app.dialogs.pending_delete);
        click("trash_cancel");
        EXPECT_FALSE(app.dialogs.pending_delete);
    }
    // With the dialog itself focused, Enter answers it.
    ViewActions ask;
    ask.push(request::AskTrash{5}, ViewSource::CentralPanel);
    apply_view_actions(app, ask);
    frame();
    frame();
    press(KEY_ENTER);
    EXPECT_FALSE(app.dialogs.pending_delete);
    EXPECT_TRUE(find_task(app.tasks, TaskKind::Trash) || app.status) << "Enter on the dialog did not confirm";
    for (int i = 0; i < 300 && find_task(app.tasks, TaskKind::Trash); ++i) {
        std::this_thread::sleep_for(10ms);
        frame();
    }
}

// The question stays until answered, whatever path is shown meanwhile; Escape
// is an answer too. Confirmed, the move runs as a job and its failure is told.
TEST_F(Frame, TrashDialogAsksBeforeAnythingMoves) {
    show_known_tree();
    const ProbeRect file = where("row5");
    click_at(file.x0 + 300, file.cy(), 1);
    frame();
    click("menu_delete");
    frame();
    ASSERT_TRUE(probe_find("trash_confirm"));
    EXPECT_NE(frame_text().find("/r/loose.bin"), std::string::npos);
    EXPECT_NE(frame_text().find("250 B"), std::string::npos);

    app.views.current_path = "/";
    frame();
    frame();
    EXPECT_TRUE(probe_find("trash_confirm"));  // still about /r's item
    press(KEY_ESCAPE);
    EXPECT_FALSE(app.dialogs.pending_delete);
    EXPECT_FALSE(probe_find("trash_confirm"));
    EXPECT_FALSE((find_task(app.tasks, TaskKind::Trash) != nullptr));

    app.views.current_path = "/r";
    frame();
    const ProbeRect again = where("row5");
    click_at(again.x0 + 300, again.cy(), 1);
    frame();
    click("menu_delete");
    frame();
    click("trash_confirm");
    // /r/loose.bin exists nowhere: the job fails and the tree stays as it was.
    for (int i = 0; i < 300 && (find_task(app.tasks, TaskKind::Trash) != nullptr); ++i) {
        std::this_thread::sleep_for(10ms);
        frame();
    }
    ASSERT_FALSE((find_task(app.tasks, TaskKind::Trash) != nullptr));
    ASSERT_TRUE(app.status);
    EXPECT_TRUE(app.status->text.starts_with("Could not delete /r/loose.bin: ")) << app.status->text;
    EXPECT_FALSE((*find_view(app.views, "/r")).tree().is_deleted(5));
}

// The items of a disk image have no path here: what needs one is offered
// disabled, with the reason, and never attempted.
TEST_F(Frame, ItemsWithoutARealPathCannotBeOpenedOrTrashed) {
    ScanView& view = show_known_tree();
    view.data->paths_on_disk = false;
    const ProbeRect file = where("row5");
    click_at(file.x0 + 300, file.cy(), 1);
    frame();
    ASSERT_TRUE(probe_find("menu_delete"));
    click("menu_delete");
    EXPECT_FALSE(app.dialogs.pending_delete);
    (*find_view(app.views, "/r")).selected = 5;
    press(KEY_DELETE);
    EXPECT_FALSE(app.dialogs.pending_delete);
}

// Names are bytes as the file system gave them. The tree sorts them by their
// text lower-cased with every invalid sequence read as U+FFFD (equal keys keep
// the size order), shows them in that order, and everything ImGui is handed,
// the treemap's tooltip with the full path included, is valid UTF-8.
TEST_F(Frame, NamesThatAreNotUtf8AreDrawnAndSorted) {
    start();
    put_view(app.views, "/r", view_of([](FileTree& t) {
        const NodeId d = t.push_node(0, "dir\xC3", 0, 0, 0, NODE_DIR);  // 1
        t.push_node(d, "\xFF\xFEname.TXT", 300, 300, 0, 0);              // 2: "\uFFFD\uFFFDname.txt"
        t.push_node(d, "name", 10, 10, 0, 0);                             // 3
        t.push_node(0, "b\xFF", 500, 500, 0, 0);                           // 4: "b\uFFFD", after every letter
        t.push_node(0, "B\xC3", 400, 400, 0, 0);                           // 5: "B\uFFFD": case after that
        t.push_node(0, "b\xEF\xBF\xBE", 40, 40, 0, 0);                    // 6: U+FFFE, valid, before any letter
        t.push_node(0, "B\xC3\x84", 20, 20, 0, 0);                        // 7: "BÄ", beside "ba"
        t.push_node(0, "bz", 30, 30, 0, 0);                               // 8
        t.push_node(0, "link\x80", 100, 100, 0, NODE_HARDLINK);            // 9
    }));
    app.views.current_path = "/r";
    ScanView& view = (*find_view(app.views, "/r"));
    view.folders.expanded[1] = 1;
    frame();
    click("tree_hdr0");
    ASSERT_EQ(view.folders.sort, (SortState{SortKey::Name, false}));

    using Rows = std::vector<std::pair<NodeId, int>>;
    const auto rows = [&] {
        Rows out;
        for (const VisibleRow& r : view.folders.rows) out.emplace_back(r.node, r.depth);
        return out;
    };
    EXPECT_EQ(rows(), (Rows{{0, 0}, {6, 1}, {7, 1}, {8, 1}, {4, 1}, {5, 1}, {1, 1}, {3, 2}, {2, 2}, {9, 1}}));

    // On screen top to bottom in that order, and a click on each row selects it.
    frame();
    float above = -1;
    for (const VisibleRow& r : view.folders.rows) {
        const auto row = probe_find("row" + std::to_string(r.node));
        ASSERT_TRUE(row) << "row of node " << r.node << " not drawn";
        EXPECT_GT(row->y0, above) << "node " << r.node;
        above = row->y0;
    }
    for (const VisibleRow& r : view.folders.rows) {
        const ProbeRect row = where("row" + std::to_string(r.node));
        click_at(row.x0 + 300, row.cy());
        EXPECT_EQ(view.selected, r.node);
    }

    click("tree_hdr0");
    ASSERT_EQ(view.folders.sort, (SortState{SortKey::Name, true}));
    EXPECT_EQ(rows(), (Rows{{0, 0}, {9, 1}, {1, 1}, {2, 2}, {3, 2}, {5, 1}, {4, 1}, {8, 1}, {7, 1}, {6, 1}}));

    // Hovering a file in the treemap shows its whole path, repaired.
    ASSERT_TRUE(view.treemap.cache);
    std::vector<NodeId> files;
    for (const HitRect& h : view.treemap.cache->hits)
        if (!view.tree().is_dir(h.node)) files.push_back(h.node);
    EXPECT_GE(files.size(), 6u);
    for (NodeId node : files) {
        ImGui::GetIO().MousePos = treemap_point(view, node);
        const std::string shown = frame_text();
        EXPECT_TRUE(is_valid_utf8(shown)) << "node " << node;
        const std::string path = repair_utf8(view.tree().path_of(node));
        EXPECT_NE(shown.find(path), std::string::npos) << "node " << node << " should show " << path;
    }
    EXPECT_EQ(repair_utf8(view.tree().path_of(2)), "/r/dir\uFFFD/\uFFFD\uFFFDname.TXT");
}

// A name is drawn on one line whatever bytes it holds: a newline shows as ␊
// with the rest of the name after it, not on a line below that the row clips
// away; a tab as ␉. So in the folder tree, the lists, the treemap's labels,
// breadcrumb and tooltip, the trash dialog and the status bar. A right-to-left
// name is shown in visual order, joined.
TEST_F(Frame, NamesAreDrawnOnOneLine) {
    start();
    put_view(app.views, "/r", view_of([](FileTree& t) {
        const NodeId d = t.push_node(0, "two\nŽones", 0, 0, 0, NODE_DIR);  // 1
        t.push_node(d, "in\tside.bin", 500, 500, 0, 0);                  // 2
        t.push_node(0, "ملف.bin", 300, 300, 0, 0);                       // 3
    }));
    app.views.current_path = "/r";
    ScanView& view = (*find_view(app.views, "/r"));
    frame();
    frame();
    ImFont* rows = app.ui.fonts.rows;
    ASSERT_TRUE(probe_find("row1"));
    const std::optional<float> line = drawn_line(rows, U'w', where("row1"));
    ASSERT_TRUE(line);
    EXPECT_EQ(drawn_line(rows, U'␊', where("row1")), line);
    EXPECT_EQ(drawn_line(rows, U'Ž', where("row1")), line);

    ASSERT_TRUE(view.treemap.cache);
    const ProbeRect area = where("treemap_area");
    int labels_checked = 0;
    for (const LabelItem& l : view.treemap.cache->labels) {
        if (l.node != 1) continue;
        ++labels_checked;
        const ProbeRect box{area.x0 + l.rect.x, area.y0 + l.rect.y, area.x0 + l.rect.x + l.rect.w,
                            area.y0 + l.rect.y + l.rect.h};
        const std::optional<float> label_line = drawn_line(app.ui.fonts.labels, U'w', box);
        ASSERT_TRUE(label_line);
        EXPECT_EQ(drawn_line(app.ui.fonts.labels, U'Ž', box), label_line);
    }
    EXPECT_GT(labels_checked, 0) << "the folder's name was never laid out as a label";

    ImGui::GetIO().MousePos = treemap_point(view, 2);
    std::string shown = frame_text();
    EXPECT_NE(shown.find("/r/two␊Žones/in␉side.bin"), std::string::npos) << shown;
    ImGui::GetIO().MousePos = treemap_point(view, 3);
    shown = frame_text();
    EXPECT_NE(shown.find("/r/\uFED2\uFEE0\uFEE3.bin"), std::string::npos) << shown;  // ملف read right to left

    ViewActions zoom;
    zoom.push(request::Zoom{1});
    apply_view_actions(app, zoom);
    ImGui::GetIO().MousePos = ImVec2(0, 0);
    shown = frame_text();
    EXPECT_NE(shown.find("/r › two␊Žones"), std::string::npos) << shown;

    app.top_bar.search_text = "side";
    ViewActions search;
    search.push(request::Search{});
    apply_view_actions(app, search);
    wait_for_search();
    ASSERT_TRUE(probe_find("item2"));
    EXPECT_TRUE(drawn_line(rows, U'␉', where("item2")));
    // Its location, "/r/two␊Žones": the only w and Ž of the row.
    const std::optional<float> location_line = drawn_line(rows, U'w', where("item2"));
    ASSERT_TRUE(location_line);
    EXPECT_EQ(drawn_line(rows, U'Ž', where("item2")), location_line);

    ViewActions ask;
    ask.push(request::AskTrash{2});
    apply_view_actions(app, ask);
    frame();
    shown = frame_text();
    EXPECT_NE(shown.find("/r/two␊Žones/in␉side.bin"), std::string::npos) << shown;
    press(KEY_ESCAPE);

    set_status(app, "Could not open /r/two\nŽones");
    shown = frame_text();
    EXPECT_NE(shown.find("Could not open /r/two␊Žones"), std::string::npos) << shown;
}

// Copy path puts the path on the clipboard as it is when it is UTF-8, and the
// status bar confirms it. A path that is not cannot go as text without losing
// its bytes, so the file URI that names them goes instead, and the status bar
// says so.
TEST_F(Frame, CopyPathOfANameThatIsNotUtf8CopiesItsUri) {
    start();
    put_view(app.views, "/r", view_of([](FileTree& t) {
        t.push_node(0, "na\xFFme #1", 10, 0, 0, 0);  // 1
        t.push_node(0, "Größe.txt", 20, 0, 0, 0);   // 2
    }));
    app.views.current_path = "/r";
    frame();
    const auto copy = [&](NodeId node) {
        const ProbeRect row = where("row" + std::to_string(node));
        click_at(row.x0 + 300, row.cy(), 1);
        frame();
        click("menu_copy");
        const char* copied = ImGui::GetClipboardText();
        return std::string(copied ? copied : "");
    };
    EXPECT_EQ(copy(2), "/r/Größe.txt");
    ASSERT_TRUE(app.status);  // a short confirmation, nothing more
    EXPECT_EQ(app.status->text, "Path copied: /r/Größe.txt");
    EXPECT_EQ(copy(1), "file:///r/na%FFme%20%231");
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "The path has bytes that are not UTF-8; copied it as a file:// URI: file:///r/na%FFme%20%231");
}

// The treemap's header: the breadcrumb runs from the scanned root to the
// folder shown, a click on a crumb zooms there, and Up goes to the parent but
// is disabled at the root.
TEST_F(Frame, BreadcrumbAndUpMoveTheTreemap) {
    ScanView& view = show_known_tree();
    ViewActions zoom;
    zoom.push(request::Zoom{2});  // mid, inside top
    apply_view_actions(app, zoom);
    const std::string shown = frame_text();
    ASSERT_TRUE(probe_find("crumb2"));
    EXPECT_FALSE(probe_find("crumb3"));
    EXPECT_LT(where("up").x1, where("crumb0").x0);
    EXPECT_LT(where("crumb0").x1, where("crumb1").x0);
    EXPECT_LT(where("crumb1").x1, where("crumb2").x0);
    EXPECT_NE(shown.find("/r › top › mid"), std::string::npos) << shown;

    click("crumb1");
    EXPECT_EQ(view.treemap.root, 1u);
    EXPECT_EQ(view.selected, 1u);
    frame();
    EXPECT_FALSE(probe_find("crumb2"));
    click("crumb0");
    EXPECT_EQ(view.treemap.root, 0u);
    EXPECT_EQ(view.selected, 0u);

    apply_view_actions(app, zoom);
    frame();
    const auto hover_up = [&] {
        const ProbeRect up = where("up");
        ImGui::GetIO().MousePos = ImVec2(up.cx(), up.cy());
        frame();
        return ImGui::GetCurrentContext()->HoveredIdDisabled;
    };
    EXPECT_FALSE(hover_up());
    click("up");
    EXPECT_EQ(view.treemap.root, 1u);
    EXPECT_EQ(view.selected, 1u);
    click("up");
    EXPECT_EQ(view.treemap.root, 0u);
    EXPECT_EQ(view.selected, 0u);

    view.selected = 5;
    frame();
    EXPECT_TRUE(hover_up());  // greyed out, and a click does nothing
    click("up");
    EXPECT_EQ(view.treemap.root, 0u);
    EXPECT_EQ(view.selected, 5u);
}

// A scan that ends in failure says why in the status bar, after its path; a
// path with no earlier result shows the reason in the central panel instead
// of an offer to scan it, one with an earlier result keeps showing that.
TEST_F(Frame, FailedScanShowsItsReasonInTheStatusBar) {
    start();
    app.views.current_path = tree.path;
    OneShotSender<ScanResult>& first = fake_running_scan(tree.path);
    frame();
    ASSERT_TRUE(first.send(std::unexpected(std::string("not an NTFS volume"))));
    std::string shown = frame_text();
    EXPECT_TRUE((find_task(app.tasks, TaskKind::Scan) == nullptr));
    EXPECT_FALSE((find_view(app.views, tree.path) != nullptr));
    ASSERT_TRUE(status_visible(app));
    EXPECT_EQ(app.status->text, tree.path + ": not an NTFS volume");
    EXPECT_NE(shown.find(tree.path + ": not an NTFS volume"), std::string::npos) << shown;
    EXPECT_FALSE(probe_find("scan_placeholder"));
    EXPECT_TRUE(probe_find("scan_failure"));

    put_view(app.views, tree.path, view_of([](FileTree& t) { t.push_node(0, "kept", 9, 0, 0, 0); }));
    const std::shared_ptr<ScanData> earlier = (*find_view(app.views, tree.path)).data;
    OneShotSender<ScanResult>& second = fake_running_scan(tree.path);
    frame();
    ASSERT_TRUE(second.send(std::unexpected(std::string("permission denied"))));
    shown = frame_text();
    ASSERT_TRUE((find_view(app.views, tree.path) != nullptr));
    EXPECT_EQ((*find_view(app.views, tree.path)).data, earlier);
    EXPECT_EQ(app.status->text, tree.path + ": permission denied");
    EXPECT_NE(shown.find(tree.path + ": permission denied"), std::string::npos) << shown;
    EXPECT_FALSE(probe_find("scan_placeholder"));
    EXPECT_FALSE(probe_find("scan_failure"));
}

// A path with nothing to list is an error with its reason, never a scan of
// "0 B, 0 files": the central panel says it, without a Scan button, for as
// long as the path is shown, the status bar for a while. A folder that could
// not be listed is marked in the tree.
TEST_F(Frame, UnscannablePathsAreErrorsAndUnreadableFoldersAreMarked) {
    make_file(tree / "plain.txt", 10, 10);
    start();
    const struct {
        std::string path;
        std::string status;
    } cases[] = {
        {tree / "missing", tree / "missing" + " does not exist"},
        {tree / "plain.txt/below", tree / "plain.txt/below" + " does not exist"},
        {tree / "plain.txt", tree / "plain.txt" + " is not a folder"},
    };
    for (const auto& c : cases) {
        app.top_bar.path_input = c.path;
        click("scan");
        wait_for_scans();
        frame();
        EXPECT_FALSE((find_view(app.views, c.path) != nullptr)) << c.path;
        ASSERT_TRUE(status_visible(app)) << c.path;
        EXPECT_EQ(app.status->text, c.status);
        EXPECT_FALSE(probe_find("scan_placeholder")) << c.path;
        // Long after the status bar has let it go, the central panel still says it.
        app.status.reset();
        ImGui::GetIO().MousePos = ImVec2(1200, 848);  // no tooltip over the Scan button
        frame();
        const std::string shown = frame_text();
        EXPECT_NE(shown.find(c.status), std::string::npos) << shown;
        const ProbeRect reason = where("scan_failure");
        EXPECT_GT(reason.y0, where("path").y1) << c.path;  // below the top bar, in the central panel
        EXPECT_LE(reason.x1, 1280.0f) << c.path;
        EXPECT_FALSE(probe_find("scan_placeholder")) << c.path;
    }
    // Once it exists and is scanned again, the reason is gone with the scan it was about.
    make_dir(tree / "missing");
    app.top_bar.path_input = tree / "missing";
    click("scan");
    EXPECT_FALSE(app.views.failures.contains(tree / "missing"));
    wait_for_scans();
    frame();
    EXPECT_TRUE(find_view(app.views, tree / "missing"));
    EXPECT_FALSE(probe_find("scan_failure"));

    put_view(app.views, "/r", view_of([](FileTree& t) {
        t.push_node(0, "locked", 0, 0, 0, NODE_DIR | NODE_UNREADABLE);
    }));
    app.views.current_path = "/r";
    frame();
    frame();
    const ProbeRect row = where("row1");
    ImGui::GetIO().MousePos = ImVec2(row.x0 + 60, row.cy());
    frame();
    const std::string shown = frame_text();
    EXPECT_NE(shown.find("This folder's contents could not be read"), std::string::npos) << shown;
}

// The window's text as typed, one character at a time, into the focused box.
void type_text(std::string_view text) {
    for (const char c : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
}

// The reason compile_exclude_rules gives for `patterns`, which the window and
// the status bar must show as it is.
std::string compile_error(std::vector<std::string> patterns) {
    const auto rules = compile_exclude_rules(patterns);
    EXPECT_FALSE(rules) << "the patterns compiled";
    return rules ? std::string() : rules.error();
}

// Typed patterns are kept only once they compile: an invalid one leaves the
// window open with the engine's reason and the settings untouched; valid
// ones are saved, read back by the next scan's options and counted in the
// status bar. Escape and Cancel close it without saving.
TEST_F(Frame, ScanOptionsWindowSavesOnlyPatternsThatCompile) {
    start();
    EXPECT_EQ(frame_text().find("Exclude rules"), std::string::npos);  // no rule, no word of them
    click("scan_options");
    frame();
    ASSERT_TRUE(app.dialogs.scan_options);
    EXPECT_TRUE(app.dialogs.scan_options->patterns.empty());
    frame();  // a window sizing itself measures in its first frame and settles in the next
    click("scan_options_patterns");
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    type_text("*.o\na**b");
    frame();
    EXPECT_EQ(app.dialogs.scan_options->patterns, "*.o\na**b");

    click("scan_options_save");
    ASSERT_TRUE(app.dialogs.scan_options) << "an invalid pattern closed the window";
    const std::string reason = compile_error({"*.o", "a**b"});
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(app.dialogs.scan_options->error, reason);
    std::string shown = frame_text();
    EXPECT_NE(shown.find("Invalid pattern: " + reason), std::string::npos) << shown;
    EXPECT_FALSE(get_setting("exclude"));
    EXPECT_FALSE(get_setting("exclude_caches"));
    EXPECT_FALSE(app.prefs.scan.any());

    // Blank lines and Windows line ends are no patterns of their own.
    app.dialogs.scan_options->patterns = "*.o\r\n\n  \nnode_modules/\n";
    frame();
    click("scan_options_caches");
    EXPECT_TRUE(app.dialogs.scan_options->exclude_caches);
    click("scan_options_mounts");
    EXPECT_TRUE(app.dialogs.scan_options->cross_mounts);
    click("scan_options_save");
    EXPECT_FALSE(app.dialogs.scan_options);
    const std::vector<std::string> saved{"*.o", "node_modules/"};
    EXPECT_EQ(get_setting("exclude"), encode_setting_lines(saved));
    EXPECT_EQ(get_setting("exclude_caches"), "1");
    EXPECT_EQ(get_setting("cross_mounts"), "1");
    EXPECT_EQ(read_scan_settings(), (ScanSettings{saved, true, true}));
    const auto options = scan_options_from_settings();
    ASSERT_TRUE(options) << options.error();
    ASSERT_TRUE(options->exclude);
    ASSERT_EQ(options->exclude->rules.size(), 2u);
    EXPECT_EQ(options->exclude->rules[0].pattern, "*.o");
    EXPECT_EQ(options->exclude->rules[1].pattern, "node_modules/");
    EXPECT_TRUE(options->exclude_caches);
    EXPECT_TRUE(options->cross_mounts);

    // The status bar counts both patterns and the cache rule, and its tooltip lists them.
    shown = frame_text();
    EXPECT_NE(shown.find("Exclude rules: 3"), std::string::npos) << shown;
    ImGui::GetIO().MousePos = ImVec2(where("exclude_rules").cx(), where("exclude_rules").cy());
    frame();
    shown = frame_text();
    const std::size_t tip = shown.find("Scans leave out:");
    ASSERT_NE(tip, std::string::npos) << shown;
    EXPECT_NE(shown.find("*.o", tip), std::string::npos) << shown;
    EXPECT_NE(shown.find("node_modules/", tip), std::string::npos) << shown;
    EXPECT_NE(shown.find("Cache folders (with a CACHEDIR.TAG)", tip), std::string::npos) << shown;
    ImGui::GetIO().MousePos = ImVec2(0, 0);

    // Reopened, it shows what was saved; Escape drops an edit.
    click("scan_options");
    frame();
    ASSERT_TRUE(app.dialogs.scan_options);
    EXPECT_EQ(app.dialogs.scan_options->patterns, "*.o\nnode_modules/\n");
    EXPECT_TRUE(app.dialogs.scan_options->exclude_caches);
    app.dialogs.scan_options->patterns = "*.tmp";
    app.dialogs.scan_options->exclude_caches = false;
    frame();
    press(KEY_ESCAPE);
    EXPECT_FALSE(app.dialogs.scan_options);
    EXPECT_EQ(get_setting("cross_mounts"), "1");
    EXPECT_EQ(read_scan_settings(), (ScanSettings{saved, true, true}));

    // Cancel too; and saving no pattern at all removes the rules.
    click("scan_options");
    frame();
    app.dialogs.scan_options->patterns = "*.tmp";
    frame();
    click("scan_options_cancel");
    EXPECT_FALSE(app.dialogs.scan_options);
    EXPECT_EQ(get_setting("cross_mounts"), "1");
    EXPECT_EQ(read_scan_settings(), (ScanSettings{saved, true, true}));
    click("scan_options");
    frame();
    app.dialogs.scan_options->patterns = "\n";
    app.dialogs.scan_options->exclude_caches = false;
    frame();
    click("scan_options_save");
    EXPECT_FALSE(app.dialogs.scan_options);
    EXPECT_FALSE(get_setting("exclude"));
    EXPECT_EQ(get_setting("exclude_caches"), "0");
    const auto none = scan_options_from_settings();
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->exclude);
    EXPECT_FALSE(none->exclude_caches);
    EXPECT_EQ(frame_text().find("Exclude rules"), std::string::npos);
}

// A pattern stored by hand that does not compile: the scan is refused before
// it starts, with the reason in the status bar; fixed, the scan runs.
TEST_F(Frame, InvalidStoredPatternRefusesTheScan) {
    set_setting(std::pair<std::string, std::string>{"exclude", "*.o\\na**b"}, {"exclude"});
    start();
    const std::string reason = compile_error({"*.o", "a**b"});
    const auto options = scan_options_from_settings();
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error(), reason);

    app.top_bar.path_input = tree.path;
    frame();
    click("scan");
    ImGui::GetIO().MousePos = ImVec2(0, 0);  // no tooltip over the status bar's text
    EXPECT_TRUE((find_task(app.tasks, TaskKind::Scan) == nullptr));
    ASSERT_TRUE(status_visible(app));
    EXPECT_EQ(app.status->text, "Invalid exclude pattern, the scan did not start: " + reason);
    const std::string shown = frame_text();
    EXPECT_NE(shown.find("Invalid exclude pattern, the scan did not start: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("Exclude rules: 2"), std::string::npos) << shown;

    set_setting(std::pair<std::string, std::string>{"exclude", "*.o"}, {"exclude"});
    click("scan");
    EXPECT_TRUE((scan_task(app, tree.path) != nullptr) || (find_view(app.views, tree.path) != nullptr));
    EXPECT_EQ(app.prefs.scan.patterns, std::vector<std::string>{"*.o"});  // the scan read the file
    wait_for_scans();
    EXPECT_TRUE((find_view(app.views, tree.path) != nullptr));
}

// At 800×600 in the wider languages the window stays on screen with its
// buttons inside it.
TEST_F(Frame, ScanOptionsWindowFitsASmallWindow) {
    start();
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    for (Language lang : {Language::Ja, Language::De, Language::Ru}) {
        set_current_language(lang);
        frame();
        click("scan_options");
        frame();
        frame();
        app.dialogs.scan_options->error = std::string(300, 'x');  // a long reason, wrapped
        frame();
        frame();
        const ProbeRect w = where("scan_options_window");
        EXPECT_GE(w.x0, 0.0f) << language_code(lang);
        EXPECT_GE(w.y0, 0.0f) << language_code(lang);
        EXPECT_LE(w.x1, 800.0f) << language_code(lang);
        EXPECT_LE(w.y1, 600.0f) << language_code(lang);
        for (const char* name : {"scan_options_patterns", "scan_options_caches", "scan_options_mounts", "scan_options_error",
                                 "scan_options_save", "scan_options_cancel"}) {
            const ProbeRect r = where(name);
            EXPECT_GE(r.x0, w.x0) << language_code(lang) << " " << name;
            EXPECT_LE(r.x1, w.x1) << language_code(lang) << " " << name;
            EXPECT_LE(r.y1, w.y1) << language_code(lang) << " " << name;
        }
        EXPECT_LE(where("scan_options_save").x1, where("scan_options_cancel").x0);
        press(KEY_ESCAPE);
        EXPECT_FALSE(app.dialogs.scan_options);
    }
    set_current_language(Language::En);
}

// An entry the scan left out shows the word in place of a size (a 0 would
// pass for an empty item), and no list offers it.
TEST_F(Frame, ExcludedEntriesSayExcludedAndAreListedNowhere) {
    start();
    put_view(app.views, "/r", view_of([](FileTree& t) {
        t.push_node(0, "cache", 0, 0, 0, NODE_DIR | NODE_EXCLUDED);  // 1
        t.push_node(0, "skip.o", 0, 0, 0, NODE_EXCLUDED);            // 2
        t.push_node(0, "keep.bin", 250, 0, 0, 0);                    // 3
    }));
    app.views.current_path = "/r";
    frame();
    frame();
    ImFont* rows = app.ui.fonts.rows;
    const auto size_cell = [&](NodeId n) {
        const ProbeRect row = where("row" + std::to_string(n));
        const std::vector<HeaderColumn> cols = tree_columns(app.ui, row.x0, row.x1 - row.x0, false);
        return ProbeRect{cols[1].x0, row.y0, cols[1].x1, row.y1};
    };
    for (const NodeId n : {NodeId{1}, NodeId{2}}) {
        EXPECT_TRUE(drawn_line(rows, U'x', size_cell(n))) << "row " << n << " does not say excluded";
        EXPECT_FALSE(drawn_line(rows, U'B', where("row" + std::to_string(n)))) << "row " << n << " shows a size";
    }
    EXPECT_TRUE(drawn_line(rows, U'B', size_cell(3)));
    EXPECT_FALSE(drawn_line(rows, U'x', size_cell(3)));

    ScanView& view = (*find_view(app.views, "/r"));
    click("mode1");
    frame();
    ASSERT_TRUE(view.lists.largest);
    EXPECT_EQ(*view.lists.largest, std::vector<NodeId>{3});
    app.top_bar.search_text = "*";
    ViewActions search;
    search.push(request::Search{});
    apply_view_actions(app, search);
    wait_for_search();
    EXPECT_EQ(view.lists.search_results, std::vector<NodeId>{3});
}

TEST_F(Frame, StartupReadsTheSettings) {
    struct Case {
        const char* lang_setting;
        const char* locale;
        Language expected;
    };
    const Case cases[] = {
        {"zh-CN", "de_DE.UTF-8", Language::ZhCN},
        {"ZH-CN", "de_DE.UTF-8", Language::De},  // not one of the codes: detected
        {"xx", "ja_JP.UTF-8", Language::Ja},
        {nullptr, "pt_BR.UTF-8", Language::Pt},
    };
    for (const Case& c : cases) {
        if (c.lang_setting) set_setting(std::pair<std::string, std::string>{"lang", c.lang_setting}, {"lang"});
        else set_setting(std::nullopt, {"lang"});
        setenv("LANG", c.locale, 1);
        start();
        EXPECT_EQ(current_language(), c.expected) << (c.lang_setting ? c.lang_setting : "(none)");
        EXPECT_EQ(app.fonts.language, c.expected);
    }
    set_current_language(Language::En);

    set_setting(std::pair<std::string, std::string>{"search_exact", "1"}, {"search_exact"});
    set_setting(std::pair<std::string, std::string>{"theme", "light"}, {"theme"});
    start();
    EXPECT_TRUE(app.prefs.search_exact);
    EXPECT_EQ(app.prefs.theme, ThemePreference::Light);
    EXPECT_FALSE(effective_dark(app));
    EXPECT_NE(app.analysis.snapshot_path.find("/ombrel-snapshot-"), std::string::npos);
    EXPECT_TRUE(app.analysis.snapshot_path.ends_with(".json"));
}

TEST_F(Frame, CommandLinePathIsScannedAtOnceUnlessNotUnicode) {
    const std::string bad = tree.path + "/\xff";
    std::vector<const char*> args = {"ombrel-disk", bad.c_str()};
    app = create_app(2, args.data());
    EXPECT_TRUE((find_task(app.tasks, TaskKind::Scan) == nullptr));

    args[1] = tree.path.c_str();
    app = create_app(2, args.data());
    EXPECT_EQ(app.views.current_path, tree.path);
    EXPECT_TRUE((scan_task(app, tree.path) != nullptr));
}

// The analysis window's tools work on the scan shown, one at a time.
TEST_F(Frame, AnalysisToolsNeedAScanAndNoToolAtWork) {
    show_known_tree();
    click("pro");
    ASSERT_TRUE(app.dialogs.analysis);
    frame();
    app.views.current_path = "/not-scanned";
    frame();
    for (std::size_t i = 0; i < 3; ++i) click("tool" + std::to_string(i));
    EXPECT_FALSE((find_task(app.tasks, TaskKind::Analysis) != nullptr));

    app.views.current_path = "/r";
    auto [sender, receiver] = make_one_shot<AnalysisResult>();
    start_analysis_task(app, AnalysisKind::FindDuplicates, job_from(std::move(receiver)));
    find_task(app.tasks, TaskKind::Analysis)->progress->bytes = 3 << 20;
    const std::string running = frame_text();
    EXPECT_NE(running.find("Read 3.0 MB"), std::string::npos) << running;
    for (std::size_t i = 0; i < 3; ++i) click("tool" + std::to_string(i));
    ASSERT_TRUE((find_task(app.tasks, TaskKind::Analysis) != nullptr));
    EXPECT_EQ(app.analysis.kind, AnalysisKind::FindDuplicates);
    EXPECT_EQ(app.repaint_after, 0.1);  // progress moves without input

    // The window may close; the result waits for it.
    app.dialogs.analysis = false;
    DuplicateReport report;
    report.groups.push_back({{5, 4}, 250});  // loose.bin, top/near.bin
    sender.send(AnalysisResult{report});
    frame();
    EXPECT_FALSE((find_task(app.tasks, TaskKind::Analysis) != nullptr));
    app.dialogs.analysis = true;
    const std::string shown = frame_text();
    EXPECT_NE(shown.find("1 group of identical files · skipped: 0 · hard links skipped: 0"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("#1  250 B × 2"), std::string::npos) << shown;

    // A worker that ends without a word.
    auto [quiet_sender, quiet] = make_one_shot<AnalysisResult>();
    start_analysis_task(app, AnalysisKind::SaveSnapshot, job_from(std::move(quiet)));
    { auto gone = std::move(quiet_sender); }
    frame();
    EXPECT_FALSE((find_task(app.tasks, TaskKind::Analysis) != nullptr));
    EXPECT_EQ(app.analysis.status, "The analysis stopped");
}

TEST_F(Frame, StoppedDuplicateSearchShowsAPartialResult) {
    // Sparse files: gigabytes to hash, nothing on disk.
    make_file(tree / "a.img", 8ull << 30);
    make_file(tree / "b.img", 8ull << 30);
    start();
    JobProgress progress;
    auto scanned = run_scan(choose_source(tree.path, walk_options()), walk_options(), progress);
    ASSERT_TRUE(scanned && *scanned);
    put_view(app.views, tree.path, make_scan_view(std::move(**scanned)));
    app.views.current_path = tree.path;
    app.dialogs.analysis = true;
    frame();
    frame();
    click("tool2");
    ASSERT_TRUE((find_task(app.tasks, TaskKind::Analysis) != nullptr));
    frame();
    click("analysis_stop");
    for (int i = 0; i < 1000 && (find_task(app.tasks, TaskKind::Analysis) != nullptr); ++i) {
        std::this_thread::sleep_for(10ms);
        frame();
    }
    ASSERT_FALSE((find_task(app.tasks, TaskKind::Analysis) != nullptr));
    const std::string shown = frame_text();
    EXPECT_NE(shown.find(" · cancelled, partial results"), std::string::npos) << shown;
    EXPECT_EQ(app.analysis.results_for, tree.path);
}

TEST_F(Frame, ComparisonShowsAThousandRowsAndTheNote) {
    show_known_tree();
    SnapshotCompared compared;
    for (int i = 0; i <= 1000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d", i);
        compared.rows.push_back(DiffRow{-i, name, Change::Modified, 5000, static_cast<std::uint64_t>(5000 - i)});
    }
    app.analysis.result = std::make_shared<const AnalysisResult>(compared);
    app.analysis.results_for = "/r";
    app.dialogs.analysis = true;
    frame();
    const std::string top = frame_text();
    EXPECT_NE(top.find("1,001 changes: added, removed, or a new size or modification time."), std::string::npos) << top;
    EXPECT_NE(top.find(" 0 B modified"), std::string::npos) << top;
    EXPECT_NE(top.find("f0000"), std::string::npos) << top;

    // Scrolled to the end: the thousandth row, then the note; the rest is in the CSV only.
    ImGuiIO& io = ImGui::GetIO();
    const ProbeRect first = where("result0");
    io.MousePos = ImVec2(first.cx(), first.cy());
    for (int i = 0; i < 5; ++i) {
        io.MouseWheel = -1000;
        frame();
    }
    io.MouseWheel = 0;
    io.MousePos = ImVec2(where("snapshot_path").cx(), where("snapshot_path").cy());  // no tooltip over the rows
    const std::string bottom = frame_text();
    EXPECT_NE(bottom.find("−999 B modified"), std::string::npos) << bottom;
    EXPECT_NE(bottom.find("f0999"), std::string::npos) << bottom;
    EXPECT_EQ(bottom.find("f1000"), std::string::npos) << bottom;
    EXPECT_NE(bottom.find("Showing the first 1,000 rows; the CSV file has every result."), std::string::npos) << bottom;
}

// A change is written as sizes are elsewhere in the window; its exact figure,
// grouped as the language groups digits, is in its tooltip.
TEST_F(Frame, ComparisonRowsWriteSizesAndTheExactChangeOnHover) {
    show_known_tree();
    app.analysis.result = std::make_shared<const AnalysisResult>(SnapshotCompared{{
        DiffRow{3000000, "new.bin", Change::Added, 0, 3000000},
        DiffRow{-1, "gone.txt", Change::Removed, 1, 0},
    }, 2});
    app.analysis.results_for = "/r";
    app.dialogs.analysis = true;
    frame();
    const std::string shown = frame_text();
    EXPECT_NE(shown.find("2 paths unread in one of the scans were skipped"), std::string::npos) << shown;
    EXPECT_NE(shown.find("+2.9 MB added"), std::string::npos) << shown;
    EXPECT_NE(shown.find("−1 B removed"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("3000000"), std::string::npos) << shown;
    const struct {
        Language lang;
        std::size_t row;
        const char* tip;
    } cases[] = {
        {Language::En, 0, "+3,000,000 bytes"}, {Language::En, 1, "−1 byte"},
        {Language::De, 0, "+3.000.000 Bytes"}, {Language::Ru, 0, "+3\u00A0000\u00A0000 байт"},
        {Language::Ru, 1, "−1 байт"},          {Language::Fr, 0, "+3\u202F000\u202F000 d’octets"},
    };
    for (const auto& c : cases) {
        set_current_language(c.lang);
        frame();
        const ProbeRect r = where("result_change" + std::to_string(c.row));
        ImGui::GetIO().MousePos = ImVec2(r.cx(), r.cy());
        frame();
        std::string tip = frame_text();
        while (tip.ends_with('\n')) tip.pop_back();
        EXPECT_TRUE(tip.ends_with(c.tip)) << language_code(c.lang) << ": " << tip;
    }
    set_current_language(Language::En);
}

TEST_F(Frame, ResultsRevealTheirItemsInTheFolderTree) {
    ScanView& view = show_known_tree();
    app.analysis.result = std::make_shared<const AnalysisResult>(SnapshotCompared{{
        DiffRow{7, "top/mid/deep.bin", Change::Modified, 593, 600},
        DiffRow{-9, "gone.txt", Change::Removed, 9, 0},
    }});
    app.analysis.results_for = "/r";
    app.analysis.results_of = ref_to(view, 0);
    app.dialogs.analysis = true;
    app.views.current_path = "/elsewhere";  // the results' scan is shown again
    frame();
    frame();
    const ProbeRect removed = where("result1");
    double_click_at(removed.cx(), removed.cy());
    EXPECT_EQ(app.views.current_path, "/elsewhere");
    const ProbeRect deep = where("result0");
    double_click_at(deep.cx(), deep.cy());
    EXPECT_EQ(app.views.current_path, "/r");
    EXPECT_EQ(view.selected, 3u);
    bool row = false;
    for (const VisibleRow& r : view.folders.rows) row |= r.node == 3;
    EXPECT_TRUE(row) << "the collapsed folders above it were not opened";

    // Duplicates name nodes of the tree searched, shown by their full paths.
    DuplicateReport report;
    report.groups.push_back({{5, 4}, 250});  // loose.bin, top/near.bin
    app.analysis.result_tree = view.data;
    app.analysis.result = std::make_shared<const AnalysisResult>(report);
    app.dialogs.analysis = true;
    frame();
    click("group0");
    frame();
    const ProbeRect near = where("result1");
    double_click_at(near.cx(), near.cy());
    EXPECT_EQ(view.selected, 4u);

    // Without the tree searched the groups are still counted, but their
    // files have no paths to show.
    app.analysis.result_tree.reset();
    const std::string orphaned = frame_text();
    EXPECT_NE(orphaned.find("#1  250 B × 2"), std::string::npos) << orphaned;
    EXPECT_NE(orphaned.find("Not in the current scan: /r"), std::string::npos) << orphaned;
    EXPECT_FALSE(probe_find("result0"));
}

// The Pro tools button, the analysis window and the treemap's button speak
// the language chosen, whichever it is, and no English is left beside it.
TEST_F(Frame, ProToolsSpeakEveryLanguage) {
    show_known_tree();
    // The window's own texts, then the analysis window's (drawn over it).
    const std::vector<std::vector<const char*>> keys = {
        {"Pro 工具", "快照 · 比較 · 重複檔", "▼ 矩形樹狀圖"}, {"Pro 分析工具", "儲存快照", "與快照比較", "搜尋重複檔案"}};
    const auto english = [](const char* key) {
        const Language shown = current_language();
        set_current_language(Language::En);
        const std::string text(tr(key));
        set_current_language(shown);
        return text;
    };
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l) {
        const auto lang = static_cast<Language>(l);
        set_current_language(lang);
        for (std::size_t window = 0; window < keys.size(); ++window) {
            app.dialogs.analysis = window == 1;
            frame();
            const std::string shown = frame_text();
            for (const char* key : keys[window]) {
                EXPECT_NE(shown.find(tr(key)), std::string::npos) << language_code(lang) << ": " << key;
                // No English beside it (German borrows "Treemap": the same word).
                if (english(key) != tr(key)) {
                    EXPECT_EQ(shown.find(english(key)), std::string::npos) << language_code(lang) << ": " << key;
                }
            }
        }
    }
    set_current_language(Language::En);
}

TEST(WindowSize, FirstWindowFitsTheWorkArea) {
    const struct {
        float scale;
        int work_w, work_h;
        WindowSize first, smallest;
    } cases[] = {
        {1.0f, 1920, 1050, {1280, 860}, {700, 450}},
        {2.0f, 2560, 1600, {2512, 1552}, {1400, 900}},  // 2x on a laptop: not taller than the screen
        {2.0f, 1366, 768, {1318, 720}, {1318, 720}},
        {1.5f, 0, 0, {1920, 1290}, {1050, 675}},         // work area unknown
    };
    for (const auto& c : cases) {
        const WindowSize first = initial_window_size(c.scale, c.work_w, c.work_h);
        const WindowSize smallest = minimum_window_size(c.scale, c.work_w, c.work_h);
        EXPECT_EQ(first.width, c.first.width) << c.scale << " " << c.work_w;
        EXPECT_EQ(first.height, c.first.height) << c.scale << " " << c.work_h;
        EXPECT_EQ(smallest.width, c.smallest.width) << c.scale << " " << c.work_w;
        EXPECT_EQ(smallest.height, c.smallest.height) << c.scale << " " << c.work_h;
    }
}

// What a tooltip and the totals say of a change: the growth of files that
// were there before named too, so the figures add up; a file's size before
// and after; no "−0" when nothing went.
TEST(ChangeTexts, FiguresAddUp) {
    set_current_language(Language::En);
    ScanView view = view_of([](FileTree& t) {
        const NodeId top = t.push_node(0, "top", 0, 0, 0, NODE_DIR);  // 1
        t.push_node(top, "grown.bin", 600, 0, 0, 0);                    // 2
        t.push_node(top, "shrunk.bin", 100, 0, 0, 0);                   // 3
        t.push_node(0, "new.bin", 250, 0, 0, 0);                        // 4
        t.push_node(0, "same.bin", 70, 0, 0, 0);                        // 5
    });
    JobProgress progress;
    const auto overlay = change_overlay(view.tree(), view.index(),
                                        {DiffRow{400, "top/grown.bin", Change::Modified, 200, 600},
                                         DiffRow{-50, "top/shrunk.bin", Change::Modified, 150, 100},
                                         DiffRow{250, "new.bin", Change::Added, 0, 250}},
                                        progress);
    ASSERT_TRUE(overlay) << overlay.error();
    EXPECT_EQ(change_totals_text(*overlay), "Added +250 B, removed 0 B, modified +350 B, net +600 B");
    const std::pair<NodeId, std::string> details[] = {
        {1, "0 files added (0 B)\n0 files removed (0 B)\n2 files modified (+350 B)"},
        {2, "Grown\n200 B → 600 B (+400 B)"},
        {3, "Shrunk\n150 B → 100 B (−50 B)"},
        {4, "New\n250 B"},
        {5, ""},
    };
    for (const auto& [node, expected] : details) EXPECT_EQ(change_detail_text(*overlay, view.tree(), node), expected) << node;
    // Every character of them has a glyph in every language.
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l) {
        set_current_language(static_cast<Language>(l));
        const CodepointSet glyphs = program_glyphs(static_cast<Language>(l));
        std::string texts = change_totals_text(*overlay);
        for (const auto& [node, expected] : details) texts += change_detail_text(*overlay, view.tree(), node);
        for (std::size_t at = 0; at < texts.size();) {
            const Utf8Char c = decode_utf8(texts, at);
            EXPECT_TRUE(glyphs.has(c.code) || c.code == U'\n') << "language " << l << ": U+" << std::hex
                                                               << static_cast<std::uint32_t>(c.code);
            at += c.len;
        }
    }
    set_current_language(Language::En);
}

// A comparison shown in the analysis window goes onto the tree and the
// treemap: the Change column with its counts, sorting by growth, the change
// colours, which a type highlight replaces, and off again.
TEST_F(Frame, ChangesShowInTheTreeAndTheTreemap) {
    ScanView& view = show_known_tree();
    app.analysis.result = std::make_shared<const AnalysisResult>(SnapshotCompared{{
        DiffRow{-1000, "top/gone/old.txt", Change::Removed, 1000, 0},
        DiffRow{400, "top/mid/deep.bin", Change::Modified, 200, 600},
        DiffRow{250, "loose.bin", Change::Added, 0, 250},
    }});
    app.analysis.results_for = "/r";
    app.analysis.results_of = ref_to(view, 0);
    app.dialogs.analysis = true;
    frame();
    click("show_changes");
    for (int i = 0; i < 500 && (find_task(app.tasks, TaskKind::Overlay) != nullptr); ++i) {
        std::this_thread::sleep_for(10ms);
        frame();
    }
    ASSERT_TRUE(view.changes) << (app.status ? app.status->text : "");
    const ChangeOverlay& changes = *view.changes->overlay;
    const ChangeOverlay changes_kept = changes;
    EXPECT_EQ(changes.delta[0], -350);
    EXPECT_EQ(changes.delta[1], -600);  // top: +400 below, and the removed folder's 1000
    EXPECT_EQ(app.status->text, "Added +250 B, removed −1,000 B, modified +400 B, net −350 B");
    app.dialogs.analysis = false;
    frame();
    frame();

    // The Change column: its counts on hover, then sorted largest growth first.
    const ProbeRect column = where("tree_hdr8");
    const ProbeRect top = where("row1");
    ImGui::GetIO().MousePos = ImVec2(column.cx(), top.cy());
    frame();
    const std::string tip = frame_text();
    EXPECT_NE(tip.find("0 files added (0 B)\n1 file removed (1,000 B)\n1 file modified (+400 B)"), std::string::npos)
        << tip;
    click("tree_hdr8");
    ASSERT_GE(view.folders.rows.size(), 4u);
    EXPECT_EQ(view.folders.rows[1].node, 5u);  // loose.bin, +250
    EXPECT_EQ(view.folders.rows[view.folders.rows.size() - 1].node, 1u);  // top, −600

    // The treemap coloured by change; a type highlight takes over, and back.
    ASSERT_TRUE(view.treemap.cache);
    EXPECT_EQ(view.treemap.cache->changes.get(), &changes);
    EXPECT_TRUE(probe_find("change_totals"));
    // A narrow window: the totals shrink to the net change, nothing runs past the edge.
    for (const float width : {1280.0f, 700.0f, 560.0f}) {
        ImGui::GetIO().DisplaySize = ImVec2(width, 860);
        frame();
        frame();
        SCOPED_TRACE(width);
        const std::string shown = frame_text();
        ASSERT_TRUE(probe_find("change_totals"));
        EXPECT_LE(where("change_totals").x1, width);
        if (width == 1280.0f) {
            EXPECT_NE(shown.find("Added +250 B, removed −1,000 B, modified +400 B, net −350 B"), std::string::npos);
            ASSERT_TRUE(probe_find("change_scale"));  // the colours' strength, after the keys
            EXPECT_GT(where("change_scale").x0, where("change_totals").x1);
            EXPECT_LE(where("change_scale").x1, width);
        } else {
            EXPECT_NE(shown.find("Net −350 B"), std::string::npos) << shown;
        }
    }
    ImGui::GetIO().DisplaySize = ImVec2(1280, 860);
    frame();
    ViewActions actions;
    actions.push(request::Highlight{std::string("bin")}, ViewSource::CentralPanel);
    apply_view_actions(app, actions);
    frame();
    frame();
    EXPECT_FALSE(view.changes->treemap_colours);
    EXPECT_EQ(view.treemap.cache->changes, nullptr);
    click("change_colours");
    EXPECT_TRUE(view.changes->treemap_colours);
    EXPECT_FALSE(view.highlight_ext);

    click("hide_changes");
    EXPECT_FALSE(view.changes);
    frame();
    EXPECT_FALSE(probe_find("tree_hdr8"));
    EXPECT_EQ(view.folders.sort, default_sort(Measure::Disk));

    // With the treemap hidden, a row's menu turns them off.
    view.changes = ChangeView{std::make_shared<const ChangeOverlay>(changes_kept), true};
    app.layout.treemap_shown = false;
    frame();
    EXPECT_FALSE(probe_find("hide_changes"));
    ASSERT_TRUE(probe_find("tree_hdr8"));
    const ProbeRect row = where("row1");
    click_at(row.x0 + 300, row.cy(), 1);
    frame();
    click("menu_hide_changes");
    EXPECT_FALSE(view.changes);
    frame();
    EXPECT_FALSE(probe_find("tree_hdr8"));
    click_at(row.x0 + 300, row.cy(), 1);
    frame();
    EXPECT_TRUE(probe_find("menu_copy"));
    EXPECT_FALSE(probe_find("menu_hide_changes"));  // only while they are shown
}

TEST_F(Frame, CompareOnTheCommandLineOpensWithTheChanges) {
    make_dir(tree / "a");
    make_file(tree / "a/grows.bin", 100, 100);
    make_file(tree / "a/goes.bin", 50, 50);
    {
        JobProgress progress;
        auto before = run_scan(choose_source(tree.path, walk_options()), walk_options(), progress);
        ASSERT_TRUE(before && *before);
        ASSERT_TRUE(save_snapshot((*before)->tree, config / "before.json"));
    }
    make_file(tree / "a/grows.bin", 300, 300);
    unlink((tree / "a/goes.bin").c_str());
    make_file(tree / "new.bin", 7, 7);
    const std::string snapshot = config / "before.json";
    start({"--compare", snapshot.c_str(), tree.path.c_str()});
    EXPECT_EQ(app.views.current_path, tree.path);
    EXPECT_EQ(app.analysis.compare_path, snapshot);
    EXPECT_TRUE(app.analysis.compare_path_chosen);
    wait_for_scans();
    for (int i = 0; i < 500 && ((find_task(app.tasks, TaskKind::Overlay) != nullptr) || !(*find_view(app.views, tree.path)).changes); ++i) {
        std::this_thread::sleep_for(10ms);
        frame();
    }
    const ScanView& view = (*find_view(app.views, tree.path));
    ASSERT_TRUE(view.changes) << (app.status ? app.status->text : "");
    EXPECT_EQ(view.changes->overlay->net, 200 - 50 + 7);

    // A snapshot of another root: a clear message, no overlay.
    start({"--compare", snapshot.c_str(), (tree / "a").c_str()});
    wait_for_scans();
    for (int i = 0; i < 500 && ((find_task(app.tasks, TaskKind::Overlay) != nullptr) || app.compare_at_start); ++i) {
        std::this_thread::sleep_for(10ms);
        frame();
    }
    EXPECT_FALSE((*find_view(app.views, tree / "a")).changes);
    ASSERT_TRUE(status_visible(app));
    EXPECT_EQ(app.status->text, tree / "a" + ": " + snapshot + ": Snapshots must describe the same folder; this one is of " +
                                    std::filesystem::canonical(tree.path).string());
}


// The keyboard in the folder tree: Up and Down step through the rows, Right
// opens a folder and then steps into it, Left closes it or steps out to the
// parent, Enter opens and closes a folder as a double-click does, Home, End,
// Page Up and Page Down jump. The treemap follows a selection that leaves the
// folder it shows.
TEST_F(Frame, ArrowKeysWalkTheFolderTree) {
    ScanView& view = show_known_tree();
    const ProbeRect root = where("row0");
    click_at(root.x0 + 300, root.cy());
    ASSERT_EQ(view.selected, 0u);
    const auto after = [&](int key) {
        press(key);
        return view.selected.value_or(NO_NODE);
    };
    // Rows: /r, top, loose.bin, empty; top holds mid (600 B) and near.bin (100 B).
    EXPECT_EQ(after(KEY_DOWN), 1u);
    EXPECT_EQ(after(KEY_DOWN), 5u);
    EXPECT_EQ(after(KEY_UP), 1u);
    EXPECT_EQ(after(KEY_RIGHT), 1u);
    EXPECT_TRUE(view.folders.expanded[1]);
    EXPECT_EQ(after(KEY_RIGHT), 2u);  // into it: its first row, mid
    EXPECT_EQ(after(KEY_DOWN), 4u);
    EXPECT_EQ(after(KEY_LEFT), 1u);  // a file steps out
    EXPECT_EQ(after(KEY_LEFT), 1u);  // an open folder closes
    EXPECT_FALSE(view.folders.expanded[1]);
    EXPECT_EQ(view.folders.rows.size(), 4u);
    EXPECT_EQ(after(KEY_LEFT), 0u);  // a closed one steps out
    EXPECT_EQ(after(KEY_UP), 0u);    // the first row stays
    EXPECT_EQ(after(KEY_DOWN), 1u);
    press(KEY_ENTER);
    EXPECT_TRUE(view.folders.expanded[1]);
    press(KEY_ENTER);
    EXPECT_FALSE(view.folders.expanded[1]);
    EXPECT_EQ(after(KEY_END), 6u);
    EXPECT_EQ(after(KEY_DOWN), 6u);  // the last row stays
    EXPECT_EQ(after(KEY_HOME), 0u);
    EXPECT_EQ(after(KEY_PAGE_DOWN), 6u);  // the four rows are one page
    EXPECT_EQ(after(KEY_PAGE_UP), 0u);

    // Zoomed into mid, a step to near.bin takes the map out to top, which
    // holds both; a step to loose.bin, out to the root.
    ViewActions zoom;
    zoom.push(request::Zoom{2});
    apply_view_actions(app, zoom);
    frame();
    ASSERT_EQ(view.treemap.root, 2u);
    EXPECT_EQ(after(KEY_DOWN), 4u);
    EXPECT_EQ(view.treemap.root, 1u);
    EXPECT_EQ(after(KEY_DOWN), 5u);
    EXPECT_EQ(view.treemap.root, 0u);
    // Within the map's folder, a step leaves the zoom as it is.
    zoom.list.clear();
    zoom.push(request::Zoom{1});
    apply_view_actions(app, zoom);
    frame();
    EXPECT_EQ(after(KEY_DOWN), 2u);
    EXPECT_EQ(view.treemap.root, 1u);
}

// A step past the rows on screen scrolls just far enough to show the row.
TEST_F(Frame, KeysScrollTheSelectionIntoView) {
    start();
    put_view(app.views, "/r", view_of([](FileTree& t) {
        for (int i = 0; i < 300; ++i) t.push_node(0, "f" + std::to_string(i), 1000 - i, 1000 - i, 0, 0);
    }));
    app.views.current_path = "/r";
    frame();
    frame();
    ScanView& view = *find_view(app.views, "/r");
    const ProbeRect first = where("row0");
    click_at(first.x0 + 300, first.cy());
    const auto in_view = [&](NodeId node) {
        frame();
        const auto row = probe_find("row" + std::to_string(node));
        const ProbeRect area = where("tree_area");
        return row && row->y0 >= area.y0 && row->y1 <= area.y1;
    };
    press(KEY_END);
    EXPECT_EQ(view.selected, 300u);  // the smallest file, the last row
    EXPECT_TRUE(in_view(300));
    EXPECT_FALSE(probe_find("row0"));
    press(KEY_HOME);
    EXPECT_EQ(view.selected, 0u);
    EXPECT_TRUE(in_view(0));
    press(KEY_PAGE_DOWN);
    ASSERT_TRUE(view.selected);
    const NodeId paged = *view.selected;
    EXPECT_GT(paged, 5u);  // a page is every row on screen
    EXPECT_LT(paged, 60u);
    EXPECT_TRUE(in_view(paged));
    // Down from the last row on screen scrolls by one row, not to the middle.
    const float before = where("row" + std::to_string(paged)).y0;
    press(KEY_DOWN);
    EXPECT_TRUE(in_view(paged + 1));
    EXPECT_NEAR(where("row" + std::to_string(paged + 1)).y0, before, 1.0f);
}

// The largest files and the search results: the same steps, and Enter shows
// a folder opened in the folder tree.
TEST_F(Frame, KeysWalkTheFileLists) {
    ScanView& view = show_known_tree();
    click("mode1");
    frame();
    ASSERT_EQ(current_view(app)->mode, ViewMode::Largest);
    const auto after = [&](int key) {
        press(key);
        return view.selected.value_or(NO_NODE);
    };
    // deep.bin 600, loose.bin 250, near.bin 100
    view.selected.reset();
    EXPECT_EQ(after(KEY_DOWN), 3u);
    EXPECT_EQ(after(KEY_DOWN), 5u);
    EXPECT_EQ(after(KEY_END), 4u);
    EXPECT_EQ(after(KEY_UP), 5u);
    EXPECT_EQ(after(KEY_HOME), 3u);
    EXPECT_EQ(after(KEY_RIGHT), 3u);  // nothing to open in a list
    EXPECT_EQ(current_view(app)->mode, ViewMode::Largest);

    app.top_bar.search_text = "top";
    ViewActions search;
    search.push(request::Search{});
    apply_view_actions(app, search);
    wait_for_search();
    ASSERT_EQ(current_view(app)->mode, ViewMode::Search);
    ASSERT_EQ(view.lists.search_results, (std::vector<NodeId>{1}));
    EXPECT_EQ(after(KEY_DOWN), 1u);
    press(KEY_ENTER);
    EXPECT_EQ(current_view(app)->mode, ViewMode::Folders);
    EXPECT_EQ(view.selected, 1u);
    EXPECT_TRUE(view.folders.expanded[1]);
    frame();
    EXPECT_TRUE(probe_find("row2"));  // its contents are on screen
}

// Delete asks about the selection, Ctrl+C copies its path and says so; while
// the question is open the lists' keys wait, Escape answers it.
TEST_F(Frame, DeleteAndCtrlCActOnTheSelection) {
    ScanView& view = show_known_tree();
    const ProbeRect file = where("row5");
    click_at(file.x0 + 300, file.cy());
    ASSERT_EQ(view.selected, 5u);
    ImGui::SetClipboardText("");
    press(KEY_C, true);
    EXPECT_STREQ(ImGui::GetClipboardText(), "/r/loose.bin");
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Path copied: /r/loose.bin");

    press(KEY_DELETE);
    ASSERT_TRUE(app.dialogs.pending_delete);
    EXPECT_EQ(app.dialogs.pending_delete->item.node, 5u);
    frame();
    ASSERT_TRUE(probe_find("trash_confirm"));
    press(KEY_UP);
    press(KEY_HOME);
    EXPECT_EQ(view.selected, 5u);
    press(KEY_ESCAPE);
    EXPECT_FALSE(app.dialogs.pending_delete);
    EXPECT_FALSE((find_task(app.tasks, TaskKind::Trash) != nullptr));
    press(KEY_UP);
    EXPECT_EQ(view.selected, 1u);
    // The scanned folder itself never goes: Delete there says why.
    press(KEY_HOME);
    ASSERT_EQ(view.selected, 0u);
    press(KEY_DELETE);
    EXPECT_FALSE(app.dialogs.pending_delete);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "The scanned folder itself cannot be moved to the Trash: select an item inside it");
}

// Keys typed into a text field are the field's: the lists never move, open,
// copy or ask to trash meanwhile, and Enter in the search box runs the search
// and nothing else. A window in front has them too, until Escape closes it.
TEST_F(Frame, KeysWaitWhileTypingOrAWindowHasThem) {
    ScanView& view = show_known_tree();
    const ProbeRect top = where("row1");
    click_at(top.x0 + 300, top.cy());
    ASSERT_EQ(view.selected, 1u);
    click("search");
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    ImGui::SetClipboardText("");
    for (int key : {KEY_DOWN, KEY_END, KEY_PAGE_DOWN, KEY_RIGHT, KEY_LEFT, KEY_DELETE}) press(key);
    press(KEY_C, true);
    EXPECT_EQ(view.selected, 1u);
    EXPECT_FALSE(view.folders.expanded[1]);
    EXPECT_FALSE(app.dialogs.pending_delete);
    EXPECT_STREQ(ImGui::GetClipboardText(), "");
    type_text("near");
    press(KEY_ENTER);
    wait_for_search();
    EXPECT_EQ(current_view(app)->mode, ViewMode::Search);
    EXPECT_EQ(view.lists.search_results, (std::vector<NodeId>{4}));
    EXPECT_EQ(view.selected, 1u);
    EXPECT_FALSE(view.folders.expanded[1]);

    click("mode0");
    click("about");
    frame();
    ASSERT_TRUE(app.dialogs.about);
    press(KEY_DOWN);
    EXPECT_EQ(view.selected, 1u);
    press(KEY_ESCAPE);
    EXPECT_FALSE(app.dialogs.about);
    frame();
    press(KEY_DOWN);
    EXPECT_EQ(view.selected, 5u);
}

// The comparison starts on the newest snapshot of the folder shown, found in
// the folder of the last save; the list offers them all, newest first, and a
// save moves the list to where it went.
TEST_F(Frame, CompareStartsOnTheNewestSnapshotOfTheFolderShown) {
    make_file(tree / "one.bin", 10, 10);
    make_file(tree / "two.bin", 20, 20);
    TempDir snaps;
    const std::string root = std::filesystem::canonical(tree.path).string();
    const auto put = [&](const std::string& name, const std::string& of, int at) {
        std::ofstream(snaps / name) << "{\"version\":1,\"root\":\"" << of << "\",\"captured_at\":" << at
                                    << ",\"files\":{}}";
    };
    put("old.json", root, 100);
    put("new.json", root, 200);
    put("other.json", "/elsewhere", 300);
    std::ofstream(snaps / "notes.json") << R"({"title":"not a snapshot"})";
    set_setting(std::pair<std::string, std::string>{"snapshot_folder", snaps.path}, {"snapshot_folder"});
    start({tree.path.c_str()});
    EXPECT_TRUE(app.analysis.snapshot_path.starts_with(snaps / "ombrel-snapshot-")) << "saved beside the last";
    wait_for_scans();
    const auto settle = [&] {
        frame();  // what the last frame asked for starts
        for (int i = 0; i < 500 && (find_task(app.tasks, TaskKind::SnapshotList) || find_task(app.tasks, TaskKind::Analysis));
             ++i) {
            std::this_thread::sleep_for(5ms);
            frame();
        }
        frame();
    };
    click("pro");
    frame();
    ASSERT_TRUE(find_task(app.tasks, TaskKind::SnapshotList) || !app.analysis.found_snapshots.empty());
    ASSERT_TRUE(app.repaint_after) << "the list must show without input";
    EXPECT_LE(*app.repaint_after, 0.1);
    settle();
    const AnalysisState& a = app.analysis;
    ASSERT_TRUE(app.dialogs.analysis);
    EXPECT_EQ(a.snapshot_folder, snaps.path);
    EXPECT_EQ(a.compare_path, snaps / "new.json");
    ASSERT_EQ(a.found_snapshots.size(), 3u);
    EXPECT_EQ(a.found_snapshots[0].path, snaps / "other.json");

    click("snapshot_list");
    settle();
    ASSERT_TRUE(probe_find("found2"));
    const std::string listed = frame_text();
    const std::size_t first = listed.find("/elsewhere");  // the list, after the field
    ASSERT_NE(first, std::string::npos) << listed;
    EXPECT_LT(listed.find("new.json", first), listed.find("old.json", first)) << listed;
    click("found2");
    EXPECT_EQ(a.compare_path, snaps / "old.json");
    EXPECT_TRUE(a.compare_path_chosen);
    click("tool1");
    settle();
    ASSERT_TRUE(a.result) << a.status;
    const auto* compared = std::get_if<SnapshotCompared>(&*a.result);
    ASSERT_TRUE(compared);
    EXPECT_EQ(compared->rows.size(), 2u) << "both files came since old.json";

    // A save elsewhere: that folder is listed from now on, and is remembered.
    TempDir saves;
    app.analysis.snapshot_path = app.analysis.suggested_snapshot_path = saves / "ombrel-snapshot-1.json";
    click("tool0");
    settle();
    EXPECT_EQ(get_setting("snapshot_folder"), saves.path);
    ASSERT_EQ(a.found_snapshots.size(), 1u);
    EXPECT_EQ(a.compare_path, snaps / "old.json") << "chosen by hand: kept";
    ViewActions clear;
    clear.push(request::PickSnapshot{""});
    apply_view_actions(app, clear);
    settle();
    EXPECT_EQ(a.compare_path, saves / "ombrel-snapshot-1.json");

    // The choice was for this folder: another one shown gets its own proposal.
    ViewActions pick;
    pick.push(request::PickSnapshot{snaps / "old.json"});
    apply_view_actions(app, pick);
    ASSERT_TRUE(a.compare_path_chosen);
    make_dir(tree / "other");
    request_scan(app, (tree / "other").c_str(), false);
    wait_for_scans();
    settle();
    EXPECT_FALSE(a.compare_path_chosen);
    EXPECT_EQ(a.compare_path, "") << "no snapshot of that folder";

    // Nothing of this folder: nothing to compare, and the button says so.
    set_setting(std::pair<std::string, std::string>{"snapshot_folder", snaps.path}, {"snapshot_folder"});
    start({(tree / "..").c_str()});
    wait_for_scans();
    click("pro");
    settle();
    EXPECT_EQ(app.analysis.found_snapshots.size(), 3u);
    EXPECT_EQ(app.analysis.compare_path, "");
    click("tool1");
    EXPECT_FALSE(find_task(app.tasks, TaskKind::Analysis));
}

// Escape closes the analysis window, once a text field in it has let the key go.
TEST_F(Frame, EscapeClosesTheAnalysisWindow) {
    show_known_tree();
    ImGui::GetIO().KeyMap[ImGuiKey_Escape] = KEY_ESCAPE;  // as the window system's backend sets it
    app.dialogs.analysis = true;
    frame();
    frame();
    click("snapshot_path");
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    press(KEY_ESCAPE);
    frame();
    EXPECT_TRUE(app.dialogs.analysis);  // the field lets go first
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    press(KEY_ESCAPE);
    EXPECT_FALSE(app.dialogs.analysis);

    // With the list of snapshots open, Escape closes the list only.
    app.dialogs.analysis = true;
    frame();
    frame();
    click("snapshot_list");
    frame();
    ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
    press(KEY_ESCAPE);
    frame();
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
    EXPECT_TRUE(app.dialogs.analysis);
    press(KEY_ESCAPE);
    EXPECT_FALSE(app.dialogs.analysis);
}

// At 800 x 600 the folder tree keeps a third of the window, and the bar
// between it and the treemap is drawn, answers the pointer and resizes.
TEST_F(Frame, SmallWindowKeepsAThirdForTheTreeAndAVisibleSplitter) {
    show_known_tree();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    frame();
    frame();
    const ProbeRect rows = where("tree_area");
    EXPECT_GE(rows.y1 - rows.y0, 600.0f / 3) << "the tree's rows";
    const ProbeRect split = where("treemap_split");
    const ProbeRect map = where("treemap_area");
    EXPECT_GE(split.y1 - split.y0, 5.0f);
    EXPECT_GE(split.y0, rows.y1);
    EXPECT_LE(split.y1, map.y0 + 1.0f);
    // Something is drawn on it, so it can be seen: nothing else lies there.
    const auto drawn_in = [](const ProbeRect& r) {
        std::size_t n = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                n += v.pos.x >= r.x0 && v.pos.x <= r.x1 && v.pos.y >= r.y0 && v.pos.y <= r.y1;
        return n;
    };
    EXPECT_GT(drawn_in(split), 0u);
    const std::size_t idle = drawn_in(split);
    io.MousePos = ImVec2(split.cx() + 100, split.cy());
    frame();
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_ResizeNS);
    EXPECT_GT(drawn_in(split), idle);  // lit under the pointer
    const float before = map.y1 - map.y0;
    io.MouseDown[0] = true;
    frame();
    io.MousePos.y -= 60;
    frame();
    io.MouseDown[0] = false;
    frame();
    frame();
    const ProbeRect taller = where("treemap_area");
    EXPECT_NEAR(taller.y1 - taller.y0, before + 60, 2.0f);
    EXPECT_TRUE(app.layout.treemap_resized);
    // At the usual size the treemap keeps its height.
    app.layout.treemap_resized = false;
    app.layout.treemap_height = 300;
    io.DisplaySize = ImVec2(1600, 1000);
    frame();
    frame();
    EXPECT_NEAR(where("treemap_area").y1 - where("treemap_area").y0, 300.0f, 1.0f);
}

// Windows opened on a larger window come back inside it when it shrinks, cut
// to its size where they are larger.
TEST_F(Frame, WindowsComeBackOnScreenWhenTheWindowShrinks) {
    ScanView& view = show_known_tree();
    for (std::uint64_t i = 0; i < 4; ++i) view.kept.push_back({"/kept/" + std::to_string(i), 1700000000 + i * 86400});
    app.dialogs.about = true;
    app.dialogs.analysis = true;
    frame();
    ViewActions ask;
    ask.push(request::AskTrash{5});
    apply_view_actions(app, ask);
    for (int i = 0; i < 3; ++i) frame();
    ImGui::GetIO().DisplaySize = ImVec2(640, 420);
    frame();
    frame();
    for (const char* name : {"about_window", "analysis_frame", "trash_dialog"}) {
        const ProbeRect r = where(name);
        EXPECT_GE(r.x0, 0.0f) << name;
        EXPECT_GE(r.y0, 0.0f) << name;
        EXPECT_LE(r.x1, 640.0f) << name;
        EXPECT_LE(r.y1, 420.0f) << name;
    }
    // The analysis window's buttons for the kept scans wrap within it.
    app.dialogs.pending_delete.reset();
    frame();
    frame();
    const ProbeRect analysis = where("analysis_frame");
    for (std::size_t i = 0; i < view.kept.size(); ++i)
        EXPECT_LE(where("kept" + std::to_string(i)).x1, analysis.x1) << "kept" << i;
}

// A long status message loses its middle, keeps the path's end and the rest
// of the bar in sight, and shows whole under the pointer.
TEST_F(Frame, LongStatusMessagesLoseTheirMiddle) {
    ScanView& view = show_known_tree();
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    std::string path = "/home/someone";
    for (int i = 0; i < 12; ++i) path += "/a-rather-long-folder-" + std::to_string(i);
    path += "/the-file-at-the-end.mp4";
    set_status(app, "Could not open " + path);
    frame();
    std::string shown = frame_text();
    EXPECT_EQ(shown.find(path), std::string::npos) << shown;
    const std::size_t head = shown.find("Could not open ");
    ASSERT_NE(head, std::string::npos) << shown;
    const std::size_t mark = shown.find("…", head);
    EXPECT_NE(mark, std::string::npos) << shown;
    EXPECT_EQ(shown.find("/the-file-at-the-end.mp4", head), shown.find("/the-file-at-the-end.mp4")) << shown;
    EXPECT_GT(shown.find("/the-file-at-the-end.mp4"), mark) << shown;
    const ProbeRect status = where("status_text");
    EXPECT_LE(status.x1, 800.0f * 0.7f);  // the scan's summary keeps its room
    // The summary gives way too, keeping both ends, and stays on the bar.
    const std::string summary = scan_summary_text(view);
    EXPECT_NE(shown.find(summary.substr(0, 4)), std::string::npos) << shown;
    EXPECT_NE(shown.find(summary.substr(summary.size() - 6)), std::string::npos) << shown;
    const ProbeRect rest = where("summary");
    EXPECT_GE(rest.x0, status.x1);
    EXPECT_LE(rest.x1, 800.0f);
    if (shown.find(summary) == std::string::npos) {
        ImGui::GetIO().MousePos = ImVec2(rest.cx(), rest.cy());
        frame();
        EXPECT_NE(frame_text().find(summary), std::string::npos) << "whole on hover";
    }
    ImGui::GetIO().MousePos = ImVec2(status.cx(), status.cy());
    frame();
    shown = frame_text();
    EXPECT_NE(shown.find("Could not open " + path), std::string::npos) << shown;
    // A short one is left whole.
    set_status(app, "Could not open /r/x");
    shown = frame_text();
    EXPECT_NE(shown.find("Could not open /r/x"), std::string::npos) << shown;
}

// A cell its column cuts, a long extension above all, shows its whole text
// under the pointer: in the type table, the folder tree and the file lists.
TEST_F(Frame, ClippedCellsShowTheirWholeTextOnHover) {
    start();
    const std::string ext = "averyveryverylongextensionthatnocolumnholds";
    constexpr std::uint32_t MODIFIED = 1700000000;
    put_view(app.views, "/r", view_of([&](FileTree& t) { t.push_node(0, "clip." + ext, 5000, 5000, MODIFIED, 0); }));
    app.views.current_path = "/r";
    frame();
    frame();
    ImGuiIO& io = ImGui::GetIO();
    // The legend names the type too; a tooltip's text comes after it, last.
    const auto in_tooltip = [](const std::string& shown, const std::string& text) {
        const std::size_t at = shown.rfind(text), legend = shown.find("(100%)");
        return at != std::string::npos && (legend == std::string::npos || at > legend);
    };
    const ProbeRect type = where("type0");
    io.MousePos = ImVec2(type.x0 + 60, type.cy());
    frame();
    std::string shown = frame_text();
    EXPECT_TRUE(in_tooltip(shown, "." + ext)) << shown;
    EXPECT_NE(shown.find("Click: highlight only this type"), std::string::npos) << shown;  // and what the row said before

    const ProbeRect row = where("row1");
    const std::vector<HeaderColumn> cols = tree_columns(app.ui, row.x0, row.x1 - row.x0);
    io.MousePos = ImVec2((cols[4].x0 + cols[4].x1) * 0.5f, row.cy());
    frame();
    shown = frame_text();
    EXPECT_TRUE(in_tooltip(shown, ext)) << shown;
    // The Size cell beside it is not cut: it shows no tooltip.
    io.MousePos = ImVec2((cols[1].x0 + cols[1].x1) * 0.5f, row.cy());
    frame();
    shown = frame_text();
    EXPECT_FALSE(in_tooltip(shown, ext)) << shown;

    click("mode1");
    frame();
    const ProbeRect item = where("item1");
    io.MousePos = ImVec2(item.x0 + 20, item.cy());
    frame();
    shown = frame_text();
    EXPECT_NE(shown.find("clip." + ext), std::string::npos) << shown;

    // A narrow list cuts its last columns at its edge: the date shows whole too.
    io.DisplaySize = ImVec2(800, 600);
    app.layout.side_open_when_narrow = true;
    frame();
    frame();
    const ProbeRect narrow = where("item1");
    const float modified_x0 = narrow.x0 + std::max(180.0f, 0.3f * (narrow.x1 - narrow.x0)) + 84 + 84;
    ASSERT_LT(modified_x0 + 10, narrow.x1) << "the date's column is out of sight";
    io.MousePos = ImVec2((modified_x0 + narrow.x1) * 0.5f, narrow.cy());
    frame();
    shown = frame_text();
    EXPECT_TRUE(in_tooltip(shown, format_datetime(MODIFIED))) << shown;
}

}  // namespace

// Every scan kept is a tab: ⏳ while it runs; a click only switches, each scan
// keeping its own selection; the close button frees the scan (a running one
// is dropped) unless a correction of its tree is under way, and closing the
// scan shown moves to another.
TEST_F(Frame, ScanTabsSwitchKeepEachViewAndCloseToFreeIt) {
    start();
    const auto two_files = [](FileTree& t) {
        t.push_node(0, "one.bin", 100, 100, 0, 0);
        t.push_node(0, "two.bin", 50, 50, 0, 0);
    };
    put_view(app.views, "/a", view_of(two_files, "/a"));
    put_view(app.views, "/b", view_of(two_files, "/b"));
    fake_running_scan(tree.path);
    app.views.current_path = app.top_bar.path_input = "/a";
    find_view(app.views, "/a")->selected = 1;
    find_view(app.views, "/b")->selected = 2;
    const std::string text = frame_text();
    // In path order: /a, /b, then the running scan's folder.
    const std::size_t a = text.find("/a"), b = text.find("/b"), running = text.find(tree.path + " ⏳");
    ASSERT_NE(a, std::string::npos) << text;
    ASSERT_NE(b, std::string::npos) << text;
    ASSERT_NE(running, std::string::npos) << text;
    EXPECT_LT(a, b);
    EXPECT_LT(b, running);
    EXPECT_EQ(text.find("/a ⏳"), std::string::npos);

    click("tab1");
    EXPECT_EQ(app.views.current_path, "/b");
    EXPECT_EQ(app.top_bar.path_input, "/b");
    EXPECT_EQ(current_view(app)->selected, std::optional<NodeId>(2));
    EXPECT_EQ(find_task(app.tasks, TaskKind::Scan)->info.label, tree.path) << "switching never scans";
    click("tab0");
    EXPECT_EQ(current_view(app)->selected, std::optional<NodeId>(1));

    // The running scan's tab: its scan stops and its tab goes.
    click("close_tab2");
    frame();
    EXPECT_EQ(find_task(app.tasks, TaskKind::Scan), nullptr);
    EXPECT_FALSE(app.views.keys.contains(tree.path));
    EXPECT_FALSE(probe_find("tab2"));

    // A folder read again in /b: its tab stays until that ends.
    const ScanKey b_key = app.views.keys.at("/b");
    add_task<int>(app.tasks, TaskInfo{TaskKind::Refresh, "refresh", ScanRef{b_key, {}, 0}, nullptr, true},
                  [](JobProgress& progress) -> std::optional<int> {
                      while (!progress.cancel.load()) std::this_thread::sleep_for(1ms);
                      return std::nullopt;
                  },
                  [](AppState&, std::optional<int>) {});
    frame();
    click("close_tab1");
    EXPECT_TRUE(find_view(app.views, "/b")) << "closed while its tree is being corrected";
    drop_tasks(app.tasks, TaskKind::Refresh);
    frame();

    // Closing the scan shown frees its tree and shows another.
    const std::weak_ptr<ScanData> a_tree = find_view(app.views, "/a")->data;
    click("close_tab0");
    EXPECT_EQ(find_view(app.views, "/a"), nullptr);
    EXPECT_TRUE(a_tree.expired());
    EXPECT_EQ(app.views.current_path, "/b");
    EXPECT_EQ(app.top_bar.path_input, "/b");
    EXPECT_EQ(current_view(app)->selected, std::optional<NodeId>(2));
    click("close_tab0");
    frame();
    EXPECT_TRUE(app.views.scans.empty());
    EXPECT_FALSE(probe_find("tab0"));
}

// A rescan of a finished tree keeps what the user did in it: the sort, the
// open folders still there, the selection, the zoom, the highlight and the
// search, searched again in the new tree.
TEST_F(Frame, RescanKeepsTheViewsChoices) {
    make_dir(tree / "a");
    make_dir(tree / "a/b");
    make_file(tree / "a/b/x.bin", 4000, 4000);
    make_file(tree / "top.dat", 1000, 1000);
    start({tree.path.c_str()});
    wait_for_scans();
    ScanView* view = find_view(app.views, tree.path);
    const auto node = [&](const char* relative) { return *find_relative(view->tree(), view->index(), relative); };
    view->folders.expanded[node("a")] = 1;
    view->folders.expanded[node("a/b")] = 1;
    view->folders.sort = SortState{SortKey::Name, false};
    rebuild_rows(*view);
    view->selected = node("a/b/x.bin");
    view->treemap.root = node("a");
    view->highlight_ext = "bin";
    app.top_bar.search_text = "x";
    start_search(app);
    wait_for_search();
    ASSERT_EQ(view->lists.search_results.size(), 1u);
    const void* old_tree = view->data.get();

    make_file(tree / "a/xx.dat", 10, 10);
    request_scan(app, tree.path, true);
    wait_for_scans();
    wait_for_search();
    view = find_view(app.views, tree.path);
    ASSERT_NE(view->data.get(), old_tree);
    EXPECT_TRUE(view->folders.expanded[node("a")]);
    EXPECT_TRUE(view->folders.expanded[node("a/b")]);
    EXPECT_EQ(view->folders.sort, (SortState{SortKey::Name, false}));
    EXPECT_EQ(view->selected, std::optional<NodeId>(node("a/b/x.bin")));
    EXPECT_EQ(view->treemap.root, node("a"));
    EXPECT_EQ(view->highlight_ext, std::optional<std::string>("bin"));
    EXPECT_EQ(view->lists.query, "x");
    EXPECT_EQ(view->lists.search_results.size(), 2u) << "searched again in the new tree";
    // The rows are the new tree's, in the kept order: a (then b, xx.dat), top.dat.
    ASSERT_GE(view->folders.rows.size(), 4u);
    EXPECT_EQ(view->folders.rows[1].node, node("a"));
    EXPECT_EQ(view->folders.rows[2].node, node("a/b"));
}

// A new scan opens on its folder tree, whatever list another scan showed;
// each scan keeps its own panel when the user switches between them.
TEST_F(Frame, EachScanKeepsItsPanelAndANewOneOpensOnItsFolderTree) {
    show_known_tree();
    const auto search = [&](const char* query) {
        app.top_bar.search_text = query;
        ViewActions ask;
        ask.push(request::Search{});
        apply_view_actions(app, ask);
        wait_for_search();
    };
    search("nothing-like-it");
    ASSERT_EQ(current_view(app)->mode, ViewMode::Search);
    EXPECT_TRUE(probe_find("no_match")) << "an empty result says so";
    search("near");
    EXPECT_FALSE(probe_find("no_match"));
    make_file(tree / "f.bin", 10, 10);
    request_scan(app, tree.path, false);
    wait_for_scans();
    frame();
    ASSERT_EQ(app.views.current_path, tree.path);
    EXPECT_EQ(current_view(app)->mode, ViewMode::Folders);
    EXPECT_TRUE(probe_find("tree_area"));
    EXPECT_EQ(app.top_bar.search_text, "") << "the search box is each scan's own";
    current_view(app)->mode = ViewMode::Largest;
    request_scan(app, "/r", false);  // only switches
    frame();
    EXPECT_EQ(current_view(app)->mode, ViewMode::Search);
    EXPECT_EQ(app.top_bar.search_text, "near");
    request_scan(app, tree.path, false);
    frame();
    EXPECT_EQ(current_view(app)->mode, ViewMode::Largest);
    EXPECT_FALSE(probe_find("tree_area"));
    // A rescan keeps it.
    request_scan(app, tree.path, true);
    wait_for_scans();
    frame();
    EXPECT_EQ(current_view(app)->mode, ViewMode::Largest);
}
