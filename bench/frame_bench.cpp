// The window's frame cost, headless (an ImGui context without a renderer):
//   frame-bench [NODES]
// Builds a synthetic tree of NODES nodes (default 10,000,000; its first folder
// holds a tenth of them, at most 1,000,000 files) whose names use characters
// the atlas has not seen, hands it over as a finished scan and measures, in
// CPU time of the UI thread:
//   - the first frame after the outcome arrives, including the atlas rebuild;
//   - the median frame with the scan shown;
//   - rebuild_rows after expanding the big folder, in the stored order and by
//     name, and the frame with that folder's rows shown;
//   - layout and raster of the root at 1920 × 1080, and a frame that reuses
//     the treemap's cache;
//   - the same with changes since a snapshot shown: the change-coloured
//     raster, and the folder tree sorted by change with its Change column;
//   - at the end, a scan of NODES entries shown while it runs: a walk's tree
//     grown folder by folder at about a million entries a second, snapshots
//     published as the walk publishes them, the biggest folder opened and an
//     item selected once they appear; every frame meanwhile, the frames that
//     took a new snapshot, and the one that puts the finished tree in place.

#include <imgui.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "app/apply_view_actions.h"
#include "app/analysis_jobs.h"
#include "app/app_state.h"
#include "app/item_jobs.h"
#include "app/scan_task.h"
#include "app/start_up.h"
#include "settings/settings.h"
#include "text/messages.h"
#include "insights/folder_csv.h"
#include "app/frame.h"
#include "insights/change_overlay.h"
#include "scanner/scan_feed.h"
#include "treemap/treemap_layout.h"
#include "treemap/treemap_raster.h"

namespace {



ScanOutcome synthetic_outcome(std::size_t nodes) {
    // Stems in several scripts, so the names bring new characters.
    const char* stems[] = {"report", "IMG_", "données", "фото", "写真", "자료", "αρχείο", "ملف", "backup", "clip"};
    const char* exts[] = {".txt", ".jpg", ".mp4", ".log", "", ".tar.gz"};
    ScanOutcome out;
    FileTree& t = out.tree;
    t.push_node(NO_NODE, "/bench", 0, 0, 0, NODE_DIR);
    const std::size_t folders = std::max<std::size_t>(1, nodes / 1000);
    for (std::size_t f = 0; f < folders && t.node_count() < nodes; ++f)
        t.push_node(0, std::string(stems[f % 10]) + std::to_string(f), 0, 0, 0, NODE_DIR);
    const std::size_t big = std::min<std::size_t>(1'000'000, nodes / 10);
    for (std::size_t i = 0; t.node_count() < nodes; ++i) {
        const NodeId parent = static_cast<NodeId>(i < big ? 1 : 1 + i % folders);
        const std::uint64_t size = 1000 + i % 77777;
        t.push_node(parent, std::string(stems[i % 10]) + std::to_string(i) + exts[i % 6], size,
                    (size + 4095) / 4096 * 4096, 1700000000, 0);
    }
    t.aggregate();
    out.index = ChildIndex::build(t);
    out.index.sort_all_by_size(t, Measure::Disk);  // the window's measure at first
    out.name_chars.add_text(t.name_pool());
    out.root_extensions = extension_stats(t, out.index, 0);  // as the scan thread does
    out.elapsed = 1.5;
    return out;
}

// A walk of `nodes` entries as the window shows it: one thread appends a
// synthetic tree the way the walker does (the root's folders first, then each
// folder's entries in one batch under the lock, a folder flagged NODE_NOT_READ
// until then), at about a million entries a second; another publishes
// snapshots as the walk's coordinator does, whenever the window asks and one
// is due; the UI thread draws frames meanwhile.
template <class Frame>
void scan_shown_while_it_runs(AppState& app, Frame& frame, std::size_t nodes) {
    app.views.scans.clear();  // the finished scan's memory, for the growing one's
    app.views.current_path = "/bench-live";
    FileTree growing;
    std::mutex lock;
    auto feed = std::make_shared<ScanFeed>();
    auto [sender, receiver] = make_one_shot<ScanResult>();
    start_scan_task(app, "/bench-live", job_from(std::move(receiver)), feed);
    const char* stems[] = {"report", "IMG_", "données", "фото", "写真", "자료", "αρχείο", "ملف", "backup", "clip"};
    const char* exts[] = {".txt", ".jpg", ".mp4", ".log", "", ".tar.gz"};
    const std::size_t folders = std::max<std::size_t>(2, nodes / 1000);
    const std::size_t big = std::min<std::size_t>(1'000'000, nodes / 10);
    const std::size_t rest = (nodes - 1 - folders - big) / (folders - 1);
    std::atomic<std::size_t> count_so_far{0};
    const auto walk_started = std::chrono::steady_clock::now();
    std::thread walk([&] {
        {
            std::lock_guard g(lock);
            growing.push_node(NO_NODE, "/bench-live", 0, 0, 0, NODE_DIR | NODE_NOT_READ);
            for (std::size_t f = 0; f < folders; ++f)
                growing.push_node(0, std::string(stems[f % 10]) + std::to_string(f), 0, 0, 0, NODE_DIR | NODE_NOT_READ);
            growing.flags[0] &= static_cast<std::uint8_t>(~NODE_NOT_READ);
        }
        std::size_t i = 0;
        for (std::size_t f = 1; f <= folders; ++f) {
            std::size_t added = 0;
            {
                std::lock_guard g(lock);
                const std::size_t count = f == 1 ? big : f == folders ? nodes - growing.node_count() : rest;
                for (std::size_t k = 0; k < count; ++k, ++i)
                    growing.push_node(static_cast<NodeId>(f), std::string(stems[i % 10]) + std::to_string(i) + exts[i % 6],
                                      1000 + i % 77777, 4096, 1700000000, 0);
                growing.flags[f] &= static_cast<std::uint8_t>(~NODE_NOT_READ);
                added = growing.node_count();
            }
            count_so_far = added;
            // About a million entries a second, as a warm walk lists them.
            std::this_thread::sleep_until(walk_started + std::chrono::microseconds(added));
        }
    });
    std::atomic<bool> walked{false};
    std::thread coordinator([&] {
        SnapshotPublisher publisher{.feed = feed};
        while (!walked) {
            if (snapshot_due(publisher)) publish_growing(publisher, growing, lock);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    std::vector<double> all, swaps;
    std::uint64_t shown_generation = 0;
    bool opened = false;
    std::size_t last_snapshot_nodes = 0;
    while (count_so_far < nodes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        const double start = thread_cpu_ms();
        frame();
        const double ms = thread_cpu_ms() - start;
        all.push_back(ms);
        const ScanView* view = current_view(app);
        if (!view || !still_reading(*view)) continue;
        if (view->data->generation != shown_generation) {
            shown_generation = view->data->generation;
            last_snapshot_nodes = view->tree().node_count();
            swaps.push_back(ms);
        }
        // The user opens the big folder and picks an item in it once they show.
        if (!opened && view->tree().node_count() > 1 + folders && view->index().children_of(1).size() > 10) {
            ViewActions user;
            user.push(request::ToggleFolder{1});
            user.push(request::Select{view->index().children_of(1)[5]});
            apply_view_actions(app, user);
            opened = true;
        }
    }
    walk.join();
    const double walk_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - walk_started).count();
    walked = true;
    coordinator.join();
    // The scan thread finishes the tree and sends it, as run_scan does.
    ScanOutcome outcome;
    outcome.tree = std::move(growing);
    outcome.tree.trim();
    outcome.tree.aggregate();
    outcome.index = ChildIndex::build(outcome.tree);
    outcome.index.sort_all_by_size(outcome.tree);
    outcome.name_chars.add_text(outcome.tree.name_pool());
    outcome.root_extensions = extension_stats(outcome.tree, outcome.index, 0);
    outcome.elapsed = walk_seconds;
    const NodeId selected = current_view(app) ? current_view(app)->selected.value_or(NO_NODE) : NO_NODE;
    sender.send(std::move(outcome));
    const double start = thread_cpu_ms();
    frame();
    const double finished_frame = thread_cpu_ms() - start;
    const ScanView* done = find_view(app.views, "/bench-live");
    std::sort(all.begin(), all.end());
    std::sort(swaps.begin(), swaps.end());
    const auto at = [](const std::vector<double>& v, double q) {
        return v.empty() ? 0.0 : v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
    };
    std::printf("scan of %zu entries shown while it runs (%.1f s): %zu frames, median %.3f ms CPU, 95th percentile %.3f ms,"
                " worst %.2f ms\n",
                nodes, walk_seconds, all.size(), at(all, 0.5), at(all, 0.95), at(all, 1.0));
    std::printf("  %zu snapshots shown of %llu built (the last of %zu nodes), which took %.0f ms CPU in all (%.0f ms of"
                " wall time) off the UI thread; the frames that took one: median %.2f ms CPU, worst %.2f ms\n",
                swaps.size(), static_cast<unsigned long long>(feed->published.load()), last_snapshot_nodes,
                static_cast<double>(feed->build_cpu_microseconds.load()) / 1e3,
                static_cast<double>(feed->build_microseconds.load()) / 1e3, at(swaps, 0.5), at(swaps, 1.0));
    std::printf("  the frame that puts the finished tree in place: %.2f ms CPU (selection %s, big folder %s)\n",
                finished_frame, done && selected != NO_NODE && done->selected.value_or(NO_NODE) == selected ? "kept" : "lost",
                done && done->folders.expanded[1] ? "still open" : "closed");
}

}  // namespace

int main(int argc, char** argv) {
    keep_atlas_memory();  // as the window does
    const std::size_t nodes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 860);
    io.IniFilename = nullptr;
    const char* args[] = {"ombrel-disk"};
    // The synthetic scan is not the user's: keep none of it in the history.
    set_setting(std::pair<std::string, std::string>{"history_keep", "0"}, {"history_keep"});
    AppState app = create_app(1, args);
    app.views.drives.clear();
    double atlas_ms = 0;
    auto frame = [&] {
        if (app.fonts.dirty) {
            const double t = thread_cpu_ms();
            build_fonts(app.fonts, *io.Fonts);
            unsigned char* px;
            int w, h;
            io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);  // what the renderer uploads
            atlas_ms = thread_cpu_ms() - t;
        }
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        update(app);
        ImGui::Render();
    };
    frame();

    std::fprintf(stderr, "building a tree of %zu nodes...\n", nodes);
    ScanOutcome outcome = synthetic_outcome(nodes);
    auto [sender, receiver] = make_one_shot<ScanResult>();
    start_scan_task(app, "/bench", job_from(std::move(receiver)));
    app.views.current_path = "/bench";
    frame();
    sender.send(std::move(outcome));

    const std::size_t glyphs_before = app.fonts.names.count;
    double t0 = thread_cpu_ms();
    frame();  // installs the outcome, collects the names' characters
    frame();  // rebuilds the atlas between frames, as the window loop does
    const double first = thread_cpu_ms() - t0;

    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        t0 = thread_cpu_ms();
        frame();
        times.push_back(thread_cpu_ms() - t0);
    }
    std::sort(times.begin(), times.end());
    std::printf("nodes %zu, characters the names brought %zu\n", (*find_view(app.views, "/bench")).tree().node_count(),
                app.fonts.names.count - glyphs_before);
    std::printf("first frame after the outcome: %.1f ms CPU, of which the atlas rebuild %.1f ms\n", first, atlas_ms);
    std::printf("frame with the scan shown: median %.3f ms CPU, 95th percentile %.3f ms\n", times[100], times[190]);

    auto median_frame = [&](int count) {
        std::vector<double> t;
        for (int i = 0; i < count; ++i) {
            const double start = thread_cpu_ms();
            frame();
            t.push_back(thread_cpu_ms() - start);
        }
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    };
    ScanView& view = (*find_view(app.views, "/bench"));
    const NodeId big = 1;
    double start = thread_cpu_ms();
    view.folders.expanded[big] = 1;
    rebuild_rows(view);
    std::printf("rebuild_rows after expanding a folder of %zu children: %.1f ms CPU (%zu rows)\n",
                view.index().children_of(big).size(), thread_cpu_ms() - start, view.folders.rows.size());
    view.folders.expanded[big] = 0;
    rebuild_rows(view);
    start = thread_cpu_ms();
    view.folders.expanded[big] = 1;
    rebuild_rows(view);
    std::printf("  again: %.1f ms CPU\n", thread_cpu_ms() - start);
    app.layout.treemap_shown = false;
    frame();
    std::printf("folder-tree frame with that folder expanded (treemap hidden): median %.3f ms CPU\n", median_frame(101));
    view.folders.scroll_to_row = view.folders.rows.size() / 2;
    frame();
    std::printf("  scrolled to the middle: median %.3f ms CPU\n", median_frame(101));
    // The sort keys are built and sorted on every core: the whole process's
    // CPU time is the work, the wall time what the user waits. The first sort
    // by name also sets up the language's collation.
    const Language shown_language = current_language();
    for (const Language lang : {Language::ZhTW, Language::En})
    for (const SortState sort : {SortState{SortKey::Name, false}, SortState{SortKey::Name, true}}) {
        set_current_language(lang);
        view.folders.sort = SortState{};
        rebuild_rows(view);
        start = thread_cpu_ms();
        const double process_start = process_cpu_ms();
        const auto sort_wall = std::chrono::steady_clock::now();
        view.folders.sort = sort;
        rebuild_rows(view);
        std::printf("rebuild_rows sorted by name%s (%s): %.1f ms CPU, %.1f ms CPU on all threads, %.1f ms wall\n",
                    sort.descending ? " again, descending" : "", std::string(language_code(current_language())).c_str(),
                    thread_cpu_ms() - start, process_cpu_ms() - process_start,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sort_wall).count());
    }
    set_current_language(shown_language);

    std::vector<double> raster;
    std::size_t rects = 0;
    for (int i = 0; i < 5; ++i) {
        start = thread_cpu_ms();
        const TreemapLayout layout =
            layout_treemap(view.tree(), view.index(), 0, Rect{0, 0, 1920, 1080}, 16, 70, 30, std::nullopt, view.measure);
        const auto pixels = rasterize_treemap(layout, 1920, 1080);
        raster.push_back(thread_cpu_ms() - start);
        rects = layout.paint.size();
    }
    std::sort(raster.begin(), raster.end());
    std::printf("layout_treemap + raster of the root at 1920 x 1080: median %.1f ms CPU (%zu rectangles)\n", raster[2],
                rects);

    std::fill(view.folders.expanded.begin(), view.folders.expanded.end(), std::uint8_t{0});
    view.folders.expanded[0] = 1;
    view.folders.sort = default_sort(view.measure);
    rebuild_rows(view);
    app.layout.treemap_shown = true;
    frame();
    frame();
    const long uploads = texture_uploads();
    const double cached = median_frame(101);
    std::printf("frame reusing the treemap cache: median %.3f ms CPU (%ld uploads meanwhile)\n", cached,
                texture_uploads() - uploads);

    // The measure switched with the big folder open, both ways: the switch
    // itself (rows built again), then the frame that lays the treemap out
    // again. To apparent sizes the index is in the other order, so each
    // folder laid out is sorted as it goes; back to disk it is read as it is.
    view.folders.expanded[big] = 1;
    rebuild_rows(view);
    frame();
    for (const Measure to : {Measure::Apparent, Measure::Disk}) {
        // What the request does, less writing the setting: the bench keeps
        // out of the user's settings.
        start = thread_cpu_ms();
        app.prefs.measure = to;
        set_measure(view, to);
        const double switch_ms = thread_cpu_ms() - start;
        start = thread_cpu_ms();
        frame();
        const double relaid_ms = thread_cpu_ms() - start;
        std::printf("measure switched to %s with the big folder open: %.1f ms CPU, then a frame of %.1f ms CPU "
                    "(treemap laid out again); then frames of median %.3f ms CPU\n",
                    to == Measure::Disk ? "disk" : "apparent", switch_ms, relaid_ms, median_frame(21));
    }
    view.folders.expanded[big] = 0;
    rebuild_rows(view);
    frame();

    // Changes since a snapshot shown: a tenth of the files changed (grown,
    // shrunk or new) and some removed; the treemap coloured by change, the
    // tree with its Change column.
    {
        const FileTree& t = view.tree();
        const std::size_t root_length = t.name(0).size() + 1;
        std::vector<DiffRow> rows;
        for (NodeId n = 1; n < t.node_count(); ++n) {
            if (t.is_dir(n) || n % 10 != 0) continue;
            const std::uint64_t now = t.size[n];
            DiffRow r{0, t.path_of(n).substr(root_length), Change::Modified, now, now};
            if (n % 30 == 0) r.change = Change::Added, r.before = 0;
            else if (n % 20 == 0) r.before = now * 3;
            else r.before = now / 4;
            r.delta = static_cast<__int128>(r.after) - static_cast<__int128>(r.before);
            rows.push_back(std::move(r));
            if (n % 70 == 0) rows.push_back({-100, r.path + ".old", Change::Removed, 100, 0});
        }
        JobProgress progress;
        auto overlay = change_overlay(t, view.index(), rows, progress);
        if (!overlay) {
            std::fprintf(stderr, "frame-bench: %s\n", overlay.error().c_str());
            return 1;
        }
        view.changes = ChangeView{std::make_shared<const ChangeOverlay>(std::move(*overlay)), true};
        const ChangeOverlay& changes = *view.changes->overlay;
        std::vector<double> change_raster;
        for (int i = 0; i < 5; ++i) {
            start = thread_cpu_ms();
            TreemapLayout layout =
                layout_treemap(t, view.index(), 0, Rect{0, 0, 1920, 1080}, 16, 70, 30, std::nullopt, view.measure);
            recolor_files(layout, t, [&](NodeId n) {
                return change_color(changes.change[n] == NodeChange::Added, changes.delta[n], t.size[n]);
            });
            const auto pixels = rasterize_treemap(layout, 1920, 1080);
            change_raster.push_back(thread_cpu_ms() - start);
        }
        std::sort(change_raster.begin(), change_raster.end());
        std::printf("changes shown (%zu rows): layout_treemap + change colours + raster at 1920 x 1080: median %.1f ms CPU\n",
                    rows.size(), change_raster[2]);
        frame();
        std::printf("  frame reusing the change-coloured treemap: median %.3f ms CPU\n", median_frame(101));
        app.layout.treemap_shown = false;
        view.folders.expanded[big] = 1;
        view.folders.sort = SortState{SortKey::Change, true};
        start = thread_cpu_ms();
        rebuild_rows(view);
        std::printf("  rebuild_rows by change with the big folder expanded: %.1f ms CPU (%zu rows)\n", thread_cpu_ms() - start,
                    view.folders.rows.size());
        frame();
        std::printf("  folder-tree frame with the Change column: median %.3f ms CPU\n", median_frame(101));
        view.folders.expanded[big] = 0;
        view.folders.sort = default_sort(view.measure);
        rebuild_rows(view);
        view.changes.reset();
        app.layout.treemap_shown = true;
        frame();
    }

    // The folder export of the whole scan, as its job does it: the copy, then
    // the file (into the temporary folder, a tmpfs where it is one).
    start = thread_cpu_ms();
    FileTree copy = copy_subtree(view.tree(), view.index(), 0);
    const double copy_ms = thread_cpu_ms() - start;
    const std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const auto wall = std::chrono::steady_clock::now();
    const auto written = write_folder_csv(std::move(copy), tmp, "ombrel-bench.csv", false, csv_words());
    const double write_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    struct stat st {};
    if (written) stat(written->path.c_str(), &st);
    std::printf("export of every item: copy %.1f ms CPU on the job; file of %.0f MB written at %.0f MB/s (%llu rows)\n",
                copy_ms, static_cast<double>(st.st_size) / 1e6, static_cast<double>(st.st_size) / 1e6 / write_s,
                written ? static_cast<unsigned long long>(written->rows) : 0ull);
    if (written) std::remove(written->path.c_str());
    start = thread_cpu_ms();
    FileTree folders = copy_subtree(view.tree(), view.index(), 0, true);
    std::printf("export of the folders: copy %.1f ms CPU on the job (%zu folders)\n", thread_cpu_ms() - start,
                folders.node_count());
    // What the UI thread pays to start an export: the job shares the tree, so
    // it is the same for any folder; a small one keeps the Desktop clean.
    NodeId small = 0;
    for (NodeId n = 1; n < view.tree().node_count() && !small; ++n)
        if (view.tree().is_dir(n) && view.tree().files[n] < 100) small = n;
    start = thread_cpu_ms();
    start_export(app, small, false);
    std::printf("starting an export: %.2f ms CPU on the UI thread\n", thread_cpu_ms() - start);
    while (find_task(app.tasks, TaskKind::ExportCsv)) frame();
    if (app.status && app.status->text.find(".csv") != std::string::npos)
        std::remove(app.status->text.substr(app.status->text.rfind(' ') + 1).c_str());

    // The analysis window opened and a duplicate search started on the whole
    // scan: the job shares the tree, so no frame copies it.
    {
        app.dialogs.analysis = true;
        double worst = 0;
        start = thread_cpu_ms();
        frame();
        worst = std::max(worst, thread_cpu_ms() - start);
        start = thread_cpu_ms();
        start_analysis_job(app, AnalysisKind::FindDuplicates);
        frame();
        const double started = thread_cpu_ms() - start;
        worst = std::max(worst, started);
        for (int i = 0; i < 20 && find_task(app.tasks, TaskKind::Analysis); ++i) {
            start = thread_cpu_ms();
            frame();
            worst = std::max(worst, thread_cpu_ms() - start);
        }
        std::printf("analysis window: duplicate search started in %.2f ms CPU; worst frame while opening and running %.2f ms CPU\n",
                    started, worst);
        if (find_task(app.tasks, TaskKind::Analysis)) find_task(app.tasks, TaskKind::Analysis)->progress->cancel = true;
        while (find_task(app.tasks, TaskKind::Analysis)) frame();
        app.dialogs.analysis = false;
    }

    // A name search over every name: the UI thread starts it and goes on
    // drawing while the job reads the names.
    {
        app.top_bar.search_text = "report";
        start = thread_cpu_ms();
        ViewActions search;
        search.push(request::Search{});
        apply_view_actions(app, search);
        const double started = thread_cpu_ms() - start;
        const auto wall = std::chrono::steady_clock::now();
        double worst = 0;
        while (find_task(app.tasks, TaskKind::Search)) {
            start = thread_cpu_ms();
            frame();
            worst = std::max(worst, thread_cpu_ms() - start);
        }
        std::printf("name search of every name: started in %.2f ms CPU on the UI thread, results after %.0f ms,"
                    " worst frame meanwhile %.2f ms CPU (%zu listed)\n",
                    started,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count(), worst,
                    view.lists.search_results.size());
        view.mode = ViewMode::Folders;
    }

    // The Largest list shown for the first time, and a zoom into the folder of
    // a million files: what they list is collected on tasks, the frames go on.
    {
        const auto until = [&](const auto& ready) {
            const auto wall = std::chrono::steady_clock::now();
            double worst = 0;
            while (!ready()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                start = thread_cpu_ms();
                frame();
                worst = std::max(worst, thread_cpu_ms() - start);
            }
            return std::pair{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count(),
                             worst};
        };
        view.lists.largest.reset();
        view.mode = ViewMode::Largest;
        start = thread_cpu_ms();
        frame();
        const double shown = thread_cpu_ms() - start;
        const auto [largest_wall, largest_worst] = until([&] { return view.lists.largest.has_value(); });
        std::printf("first Largest frame: %.2f ms CPU on the UI thread; the list after %.0f ms, worst frame meanwhile"
                    " %.2f ms CPU\n",
                    shown, largest_wall, largest_worst);
        view.mode = ViewMode::Folders;
        ViewActions zoom;
        zoom.push(request::Zoom{big});
        apply_view_actions(app, zoom);
        start = thread_cpu_ms();
        frame();
        const double zoomed = thread_cpu_ms() - start;
        const auto [legend_wall, legend_worst] = until([&] {
            return view.treemap.legend_root == big && view.treemap.legend_generation == view.data->generation;
        });
        std::printf("zoom into the folder of %u files: %.2f ms CPU on the UI thread (treemap included); its legend"
                    " after %.0f ms, worst frame meanwhile %.2f ms CPU\n",
                    view.tree().files[big], zoomed, legend_wall, legend_worst);
        ViewActions out;
        out.push(request::Zoom{0});
        apply_view_actions(app, out);
        frame();
    }

    // A move to the trash of the folder of a million files, as it completes.
    // The move's job counts the folder's types before it moves it.
    const std::uint32_t big_files = view.tree().files[big];
    start = thread_cpu_ms();
    std::vector<ExtStat> types = extension_stats(view.tree(), view.index(), big);
    const double counted = thread_cpu_ms() - start;
    start = thread_cpu_ms();
    remove_subtree(view, big, std::move(types));
    const double removed = thread_cpu_ms() - start;
    start = thread_cpu_ms();
    frame();
    std::printf("removing a folder of %zu files: its types counted on the job %.1f ms CPU; on the UI thread, the"
                " tree, index, rows, type table and legend corrected %.1f ms CPU, the next frame (treemap"
                " rebuilt) %.1f ms CPU\n",
                static_cast<std::size_t>(big_files), counted, removed, thread_cpu_ms() - start);
    scan_shown_while_it_runs(app, frame, nodes);
    ImGui::DestroyContext();
    return 0;
}
