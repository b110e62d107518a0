// Drives the real frame headless: an ImGui context without a renderer, fed
// synthetic pointer and keyboard input, with the settings in a temporary folder.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <thread>

#include "app/app_state.h"
#include "app/keys.h"
#include "app/ui_probe.h"
#include "../scanner/temp_tree.h"
#include "settings/settings.h"

namespace {

using namespace std::chrono_literals;

constexpr int KEY_ENTER = 257;  // GLFW_KEY_ENTER, as the GLFW backend maps ImGuiKey_Enter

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
        for (auto& [path, job] : app.scan_jobs) job.progress->cancel = true;
        probe_enable(false);
        ImGui::DestroyContext();
    }

    void start(std::vector<const char*> args = {}) {
        args.insert(args.begin(), "ombrel-disk");
        app = create_app(static_cast<int>(args.size()), args.data());
        app.fonts.fonts = shared_fonts;
        app.fonts.dirty = false;
        app.drives.clear();  // the machine's own mounts would make layouts differ
        frame();
    }

    void frame() {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        update(app);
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
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(r.cx(), r.cy());
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }

    void press(int key, bool ctrl = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[key] = true;
        io.KeyCtrl = ctrl;
        frame();
        frame();
    }

    // A scan that stays running until the test lets its channel go.
    void fake_running_scan(const std::string& path) {
        auto [sender, receiver] = make_one_shot<ScanResult>();
        senders.push_back(std::make_unique<OneShotSender<ScanResult>>(std::move(sender)));
        app.scan_jobs.emplace(path, ScanJob{std::move(receiver), std::chrono::steady_clock::now(),
                                            std::make_shared<ScanProgress>()});
    }

    void wait_for_scans() {
        for (int i = 0; i < 500 && !app.scan_jobs.empty(); ++i) {
            std::this_thread::sleep_for(10ms);
            frame();
        }
        ASSERT_TRUE(app.scan_jobs.empty());
    }

    TempDir config;
    TempDir tree;
    AppState app;
    std::vector<std::unique_ptr<OneShotSender<ScanResult>>> senders;
};

TEST_F(Frame, ScanButtonScansThePathBox) {
    make_file(tree / "a.bin", 5000, 5000);
    start();
    app.path_input = tree.path;
    frame();
    click("scan");
    EXPECT_EQ(app.current_path, tree.path);
    EXPECT_TRUE(app.scan_jobs.contains(tree.path) || app.scan_views.contains(tree.path));
    wait_for_scans();
    ASSERT_TRUE(app.scan_views.contains(tree.path));
    EXPECT_EQ(app.scan_views.at(tree.path).tree.size[0], 5000u);
}

TEST_F(Frame, EnterOnAScannedPathOnlySwitches) {
    start({tree.path.c_str()});
    wait_for_scans();
    app.current_path = "/";
    app.path_input = tree.path;
    frame();
    click("path");
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    press(KEY_ENTER);
    EXPECT_EQ(app.current_path, tree.path);
    EXPECT_TRUE(app.scan_jobs.empty());

    // The button offers a rescan of it, which does start one.
    click("scan");
    EXPECT_FALSE(app.scan_jobs.empty() && app.scan_views.empty());
}

TEST_F(Frame, StopReturnsThePathToItsPreviousState) {
    start();
    // Never scanned: back to the placeholder.
    app.path_input = tree.path;
    fake_running_scan(tree.path);
    auto progress = app.scan_jobs.at(tree.path).progress;
    app.current_path = tree.path;
    frame();
    click("stop");
    EXPECT_FALSE(app.scan_jobs.contains(tree.path));
    EXPECT_TRUE(progress->cancel);
    EXPECT_TRUE(probe_find("scan_placeholder"));

    // Scanned before: the old result stays.
    click("scan_placeholder");
    wait_for_scans();
    const void* old_tree = &app.scan_views.at(tree.path).tree;
    fake_running_scan(tree.path);
    frame();
    click("stop");
    EXPECT_TRUE(app.scan_jobs.empty());
    ASSERT_TRUE(app.scan_views.contains(tree.path));
    EXPECT_EQ(&app.scan_views.at(tree.path).tree, old_tree);
}

TEST_F(Frame, DriveClickOnlySwitches) {
    start();
    app.drives = {DriveInfo{true, 1000, 400, tree.path}, DriveInfo{false, 0, 0, "/"}};
    app.scroll_request = 12;
    frame();
    click("drive0");
    EXPECT_EQ(app.current_path, tree.path);
    EXPECT_EQ(app.path_input, tree.path);
    EXPECT_FALSE(app.scroll_request);
    EXPECT_TRUE(app.scan_jobs.empty());
    EXPECT_TRUE(probe_find("scan_placeholder"));
}

TEST_F(Frame, F5RescansOnlyWithoutATextFocus) {
    start();
    app.current_path = tree.path;
    frame();
    click("search");
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    press(KEY_F5);
    EXPECT_TRUE(app.scan_jobs.empty());

    // Clicking empty space drops the focus; now F5 scans the current path.
    ImGui::GetIO().MousePos = ImVec2(1200, 848);  // the status bar
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    ImGui::GetIO().MouseDown[0] = false;
    frame();
    frame();
    ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    press(KEY_F5);
    EXPECT_TRUE(app.scan_jobs.contains(tree.path) || app.scan_views.contains(tree.path));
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
    EXPECT_EQ(app.search_text, "q");
}

TEST_F(Frame, DeleteAsksOnlyForASelectionWithoutTextFocus) {
    make_file(tree / "f", 10);
    start({tree.path.c_str()});
    wait_for_scans();
    press(KEY_DELETE);
    EXPECT_FALSE(app.pending_delete);  // nothing selected

    app.scan_views.at(tree.path).selected = 1;
    click("search");
    press(KEY_DELETE);
    EXPECT_FALSE(app.pending_delete);  // the search box takes the key

    ImGui::GetIO().MousePos = ImVec2(1200, 848);  // the status bar
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    ImGui::GetIO().MouseDown[0] = false;
    frame();
    press(KEY_DELETE);
    ASSERT_TRUE(app.pending_delete);
    EXPECT_EQ(app.pending_delete->path, tree.path);
    EXPECT_EQ(app.pending_delete->node, 1u);

    // The scanned root itself is never offered for deletion.
    app.pending_delete.reset();
    app.scan_views.at(tree.path).selected = 0;
    press(KEY_DELETE);
    EXPECT_FALSE(app.pending_delete);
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

TEST_F(Frame, ExactToggleIsSavedAtOnce) {
    start();
    ASSERT_FALSE(app.search_exact);
    click("exact");
    EXPECT_TRUE(app.search_exact);
    EXPECT_EQ(get_setting("search_exact"), "1");
    click("exact");
    EXPECT_EQ(get_setting("search_exact"), "0");
}

TEST_F(Frame, ThemeSwitchIsWrittenInTheSameFrame) {
    set_setting(std::pair<std::string, std::string>{"theme", "dark"}, {"theme"});
    start();
    ASSERT_EQ(app.theme, ThemePreference::Dark);
    const ProbeRect r = where("theme");
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(r.cx(), r.cy());
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();  // the click lands in this frame, and so does the write
    EXPECT_EQ(app.theme, ThemePreference::Light);
    EXPECT_EQ(get_setting("theme"), "light");
    click("theme");
    EXPECT_EQ(get_setting("theme"), "dark");
}

TEST_F(Frame, SummaryAndProgressDecimals) {
    start({tree.path.c_str()});
    wait_for_scans();
    ScanView& view = app.scan_views.at(tree.path);
    view.elapsed = 3.14159;
    const std::string summary = scan_summary_text(view);
    EXPECT_EQ(summary.substr(0, tree.path.size() + 2), tree.path + ": ");
    EXPECT_NE(summary.find(", 0 files, scanned in 3.14 s (directory walk), memory "), std::string::npos) << summary;

    ScanJob job{make_one_shot<ScanResult>().second, std::chrono::steady_clock::now() - 3140ms,
                std::make_shared<ScanProgress>()};
    job.progress->done = 1234;
    job.progress->bytes = 2048;
    EXPECT_EQ(scan_progress_text(job, job.started + 3140ms), "Scanning (directory walk)… 1234 items, 2.0 KB, 3.1 s");
    job.progress->total = 5000;
    EXPECT_EQ(scan_progress_text(job, job.started + 3140ms), "Reading MFT… 1234 / 5000 records, 3.1 s");
}

TEST_F(Frame, RunningScansRepaintAndCountInTheBackground) {
    start();
    fake_running_scan("/a");
    fake_running_scan("/b");
    app.current_path = "/a";
    frame();
    ASSERT_TRUE(app.repaint_after);
    EXPECT_LE(*app.repaint_after, 0.1);
    senders.clear();  // both end without sending
    frame();
    EXPECT_TRUE(app.scan_jobs.empty());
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
    click("language");
    frame();
    click("lang3");
    EXPECT_FALSE(get_setting("lang"));
    EXPECT_FALSE(app.fonts.dirty);
    set_current_language(Language::En);
}

TEST_F(Frame, ScannedNamesGrowTheAtlas) {
    make_file(tree / "한글-ملف.txt", 10);
    start({tree.path.c_str()});
    app.fonts.dirty = false;
    wait_for_scans();
    EXPECT_TRUE(app.fonts.names.has(U'한'));
    EXPECT_TRUE(app.fonts.names.has(U'ل'));
    EXPECT_TRUE(app.fonts.dirty);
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
    EXPECT_TRUE(app.search_exact);
    EXPECT_EQ(app.theme, ThemePreference::Light);
    EXPECT_FALSE(effective_dark(app));
    EXPECT_EQ(app.snapshot_path.find("/ombrel-snapshot-") != std::string::npos, true);
    EXPECT_TRUE(app.snapshot_path.ends_with(".json"));
}

TEST_F(Frame, CommandLinePathIsScannedAtOnceUnlessNotUnicode) {
    const std::string bad = tree.path + "/\xff";
    std::vector<const char*> args = {"ombrel-disk", bad.c_str()};
    app = create_app(2, args.data());
    EXPECT_TRUE(app.scan_jobs.empty());

    args[1] = tree.path.c_str();
    app = create_app(2, args.data());
    EXPECT_EQ(app.current_path, tree.path);
    EXPECT_TRUE(app.scan_jobs.contains(tree.path));
}

}  // namespace
