#include "app/app_state.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/keys.h"
#include "app/folder_tree_view.h"
#include "app/treemap_view.h"
#include "app/ui.h"
#include "app/ui_probe.h"
#include "platform/desktop_theme.h"
#include "platform/elevation.h"
#include "platform/shell.h"
#include "settings/settings.h"
#include "text/format.h"
#include "text/utf8.h"

namespace {

using Clock = std::chrono::steady_clock;

void gap(const AppState& app, float points) {
    ImGui::SameLine(0, pt(app, points));
}

// A turning three-quarter ring, one text line high.
void spinner(const AppState& app) {
    const float size = ImGui::GetTextLineHeight();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const float radius = size * 0.5f - pt(app, 1.5f);
    const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, radius, start, start + 4.7f, 24);
    draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, pt(app, 2.0f));
}

const DriveInfo* drive_of(const AppState& app, std::string_view path) {
    for (const DriveInfo& d : app.drives)
        if (d.root == path) return &d;
    return nullptr;
}

void request_scan(AppState& app, std::string_view path, bool force) {
    app.current_path = start_scan(
        app.scan_jobs, path, force, [&](const std::string& p) { return app.scan_views.contains(p); });
}

void apply_style(AppState& app) {
    const bool dark = effective_dark(app);
    if (app.styled_dark == dark) return;
    app.styled_dark = dark;
    ImGuiStyle& style = ImGui::GetStyle();
    if (dark) {
        ImGui::StyleColorsDark(&style);
        // Labels and buttons read better a little brighter than ImGui's default.
        style.Colors[ImGuiCol_Text] = ImVec4(225 / 255.0f, 225 / 255.0f, 225 / 255.0f, 1.0f);
    } else {
        ImGui::StyleColorsLight(&style);
    }
}

void sync_theme_setting(AppState& app) {
    if (app.theme == app.last_theme) return;
    set_setting(std::pair<std::string, std::string>{"theme", std::string(theme_setting_value(app.theme))}, {"theme"});
    app.last_theme = app.theme;
}

// Enter in the search box, or Exact flipped with a query: the name search
// over the current scan. Its lists arrive with the search view.
void run_search(AppState& app) {
    (void)app;
}

struct TopBarRequests {
    std::optional<std::string> switch_to;
    std::optional<std::pair<std::string, bool>> scan;
};

void draw_top_bar(AppState& app) {
    const ImGuiStyle& style = ImGui::GetStyle();
    TopBarRequests req;
    ImGui::Dummy(ImVec2(0, pt(app, 4) - style.ItemSpacing.y));

    for (std::size_t i = 0; i < app.drives.size(); ++i) {
        const DriveInfo& d = app.drives[i];
        std::string caption = d.root;
        if (app.scan_jobs.contains(d.root)) caption += " ⏳";
        else if (app.scan_views.contains(d.root)) caption += " ✔";
        const bool selected = d.root == app.current_path;
        if (selected) ImGui::PushStyleColor(ImGuiCol_Button, style.Colors[ImGuiCol_ButtonActive]);
        if (ImGui::Button(label(caption, "drive" + std::to_string(i)).c_str())) req.switch_to = d.root;
        probe_item("drive", i);
        if (selected) ImGui::PopStyleColor();
        if (d.ok) {
            const std::string_view hint =
                app.scan_views.contains(d.root) ? tr("已掃描，點一下切換") : tr("點一下切換，再按「掃描」開始");
            tooltip(trf("已用 {} / 共 {}（可用 {}）\n{}",
                        {format_size(d.total - d.free), format_size(d.total), format_size(d.free), hint}));
        }
        ImGui::SameLine();
    }
    if (!app.drives.empty()) gap(app, 6);

    ImGui::SetNextItemWidth(pt(app, 220));
    if (ImGui::InputTextWithHint("##path", display_text(tr("路徑")).c_str(), &app.path_input,
                                 ImGuiInputTextFlags_EnterReturnsTrue))
        req.scan = {app.path_input, false};
    probe_item("path");
    ImGui::SameLine();

    const std::string typed = normalize_scan_path(app.path_input);
    if (auto job = app.scan_jobs.find(typed); job != app.scan_jobs.end()) {
        if (ImGui::Button(label(tr("停止"), "scan").c_str())) {
            job->second.progress->cancel = true;
            app.scan_jobs.erase(job);
        }
        probe_item("stop");
    } else {
        const bool scanned = app.scan_views.contains(typed);
        if (ImGui::Button(label(scanned ? tr("重新掃描") : tr("掃描"), "scan").c_str())) req.scan = {app.path_input, true};
        probe_item("scan");
        tooltip("F5");
    }
    gap(app, 6);

    ImGui::SetNextItemWidth(pt(app, 200));
    if (app.focus_search) {
        ImGui::SetKeyboardFocusHere();
        app.focus_search = false;
    }
    const bool search_enter = ImGui::InputTextWithHint("##search", display_text(tr("🔍 搜尋檔名（Ctrl+F）")).c_str(),
                                                       &app.search_text, ImGuiInputTextFlags_EnterReturnsTrue);
    probe_item("search");
    ImGui::SameLine();
    bool flipped = false;
    if (ImGui::Checkbox(label(tr("精準"), "exact").c_str(), &app.search_exact)) {
        flipped = true;
        set_setting(std::pair<std::string, std::string>{"search_exact", app.search_exact ? "1" : "0"},
                    {"search_exact"});
    }
    probe_item("exact");
    tooltip(tr("開啟：檔名要完全相同。也可用 * 和 ? 萬用字元，例如 *.mp4、?.jpg"));
    const bool has_query = app.search_text.find_first_not_of(" \t\r\n") != std::string::npos;
    if ((search_enter || (flipped && has_query)) && app.scan_views.contains(app.current_path)) run_search(app);

    // The right-hand group, laid out from its measured width.
    const bool dark = effective_dark(app);
    const std::string about = label("ℹ", "about");
    const std::string theme = label(dark ? "☀" : "🌙", "theme");
    const std::string export_csv = label(tr("匯出 CSV"), "export");
    const std::string lang_name = display_text(language_name(current_language()));
    auto button_width = [&](const std::string& s) {
        return ImGui::CalcTextSize(s.c_str(), nullptr, true).x + style.FramePadding.x * 2;
    };
    float lang_width = 0;
    for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i)
        lang_width = std::max(lang_width, ImGui::CalcTextSize(display_text(language_name(static_cast<Language>(i))).c_str()).x);
    lang_width += style.FramePadding.x * 2 + ImGui::GetFrameHeight();
    const float group = button_width(export_csv) + lang_width + button_width(theme) + button_width(about) +
                        style.ItemSpacing.x * 3;
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - group));

    // Enabled while no export runs; the export job arrives with the CSV export.
    const bool can_export = app.scan_views.contains(app.current_path);
    ImGui::BeginDisabled(!can_export);
    if (ImGui::Button(export_csv.c_str())) app.export_request = ExportRequest{app.current_path, 0, true};
    ImGui::EndDisabled();
    tooltip(tr("匯出所有資料夾的大小到桌面"), ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::SameLine();

    ImGui::SetNextItemWidth(lang_width);
    const bool menu_open = ImGui::BeginCombo("##language", lang_name.c_str());
    probe_item("language");
    if (menu_open) {
        for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i) {
            const Language lang = static_cast<Language>(i);
            const bool is_current = lang == current_language();
            const bool chosen = ImGui::Selectable(label(language_name(lang), "lang" + std::to_string(i)).c_str(), is_current);
            probe_item("lang", i);
            if (chosen && !is_current) {
                set_current_language(lang);
                set_setting(std::pair<std::string, std::string>{"lang", std::string(language_code(lang))}, {"lang"});
                apply_fonts(app.fonts, lang);
            }
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();

    if (ImGui::Button(theme.c_str())) app.theme = dark ? ThemePreference::Light : ThemePreference::Dark;
    probe_item("theme");
    tooltip(dark ? "Switch to light mode" : "Switch to dark mode");
    ImGui::SameLine();
    if (ImGui::Button(about.c_str())) app.show_about = true;
    probe_item("about");
    tooltip(tr("關於"));

    ImGui::Dummy(ImVec2(0, pt(app, 4) - style.ItemSpacing.y));
    if (ImGui::Button(label("Pro tools · 重複檔／快照比較", "pro").c_str())) app.show_analysis = true;
    ImGui::SameLine();
    weak_text("Snapshot · Compare · Duplicates");

    if (req.switch_to) {
        app.current_path = app.path_input = normalize_scan_path(*req.switch_to);
        app.scroll_request.reset();
    }
    if (req.scan) request_scan(app, req.scan->first, req.scan->second);
}

void draw_status_bar(AppState& app) {
    bool first = true;
    auto next = [&] {
        if (!first) gap(app, 6);
        first = false;
    };
    ImGui::AlignTextToFramePadding();
    if (status_visible(app)) {
        next();
        text(app.status->text);
    }
    const DriveInfo* drive = drive_of(app, app.current_path);
    const bool drive_ok = drive && drive->ok;
    if (auto job = app.scan_jobs.find(app.current_path); job != app.scan_jobs.end()) {
        next();
        spinner(app);
        ImGui::SameLine();
        const ScanProgress& p = *job->second.progress;
        text(scan_progress_text(job->second, app.now));
        const std::uint64_t done = p.done.load(), total = p.total.load(), bytes = p.bytes.load();
        if (total != 0) {
            ImGui::SameLine();
            ImGui::ProgressBar(static_cast<float>(static_cast<double>(done) / static_cast<double>(total)),
                               ImVec2(pt(app, 200), 0), "");
        } else if (drive_ok) {
            const std::uint64_t used = drive->total - drive->free;
            const double fraction = std::min(1.0, static_cast<double>(bytes) / static_cast<double>(used ? used : 1));
            ImGui::SameLine();
            ImGui::ProgressBar(static_cast<float>(fraction), ImVec2(pt(app, 200), 0), "");
        }
    } else if (auto view = app.scan_views.find(app.current_path); view != app.scan_views.end()) {
        next();
        const ScanView& v = view->second;
        text(scan_summary_text(v));
        if (drive_ok) {
            gap(app, 6);
            text(trf("磁碟已用 {} / 共 {}，可用 {}",
                     {format_size(drive->total - drive->free), format_size(drive->total), format_size(drive->free)}));
        }
        if (v.mft_denied) {
            ImGui::SameLine();
            if (ImGui::Button(label(tr("以系統管理員身分重新啟動（掃描快很多）"), "elevate").c_str())) {
                // The new copy runs with root's environment but must keep this user's settings.
                const auto settings_dir = settings_dir_assignment();
                relaunch_elevated(app.current_path,
                                  settings_dir ? std::vector{*settings_dir} : std::vector<std::string>{});
            }
            tooltip(tr("直接讀 MFT 需要系統管理員權限"));
        }
    }
    std::size_t background = 0;
    for (const auto& [path, job] : app.scan_jobs) background += path != app.current_path;
    if (background > 0) {
        next();
        text(trf("背景掃描中：{} 個", {std::to_string(background)}));
    }
}

void draw_about(AppState& app) {
    ImGui::SetNextWindowSize(ImVec2(pt(app, 520), 0), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::Begin(label(tr("關於"), "about_window").c_str(), &app.show_about,
                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        return;
    }
    ImGui::PushFont(app.fonts.fonts.big);
    text(std::string(APP_TITLE) + " " + APP_VERSION);
    ImGui::PopFont();
    ImGui::TextWrapped("%s", display_text(tr("輕量、快速的磁碟空間分析工具。")).c_str());
    ImGui::Dummy(ImVec2(0, pt(app, 6)));
    ImGui::TextWrapped("%s", display_text(tr("• 以系統管理員執行時，直接讀取 NTFS MFT，數秒掃完整顆磁碟")).c_str());
    ImGui::TextWrapped("%s", display_text(tr("• 其他情況使用多執行緒目錄走訪")).c_str());
    ImGui::Dummy(ImVec2(0, pt(app, 6)));
    ImGui::TextWrapped("%s", display_text(tr("快捷鍵：F5 重新掃描 · Ctrl+F 搜尋 · Delete 移到資源回收筒")).c_str());
    ImGui::Dummy(ImVec2(0, pt(app, 6)));
    ImGui::PushFont(app.fonts.fonts.labels);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    // clang-format off
    const std::string_view credits = tr("以 C++ 編寫，使用 Dear ImGui (MIT), GLFW (zlib), FreeType (FTL), fontconfig (MIT), oneTBB (Apache 2.0), GLib (LGPL 2.1), ICU (Unicode), OpenSSL (Apache 2.0), nlohmann/json (MIT)");
    // clang-format on
    ImGui::TextWrapped("%s", display_text(credits).c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();

    const ImVec4 link = effective_dark(app) ? ImVec4(0.45f, 0.7f, 1.0f, 1.0f) : ImVec4(0.1f, 0.35f, 0.8f, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, link);
    ImGui::TextUnformatted(APP_WEBSITE_LABEL);
    ImGui::PopStyleColor();
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::GetWindowDrawList()->AddLine(ImVec2(lo.x, hi.y), hi, ImGui::GetColorU32(link));
        ImGui::SetTooltip("%s", APP_WEBSITE);
    }
    if (ImGui::IsItemClicked()) open_uri(APP_WEBSITE);
    ImGui::End();
}

ViewAction handle_shortcuts(AppState& app) {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantTextInput) return {};
    ViewAction action;
    if (ImGui::IsKeyPressed(KEY_F5, false)) request_scan(app, app.current_path, true);
    if (ImGui::IsKeyPressed(KEY_DELETE, false)) {
        if (auto view = app.scan_views.find(app.current_path); view != app.scan_views.end() && view->second.selected)
            action = {ViewActionKind::Delete, *view->second.selected};
    }
    if (io.KeyCtrl && ImGui::IsKeyPressed(KEY_F, false)) {
        app.focus_search = true;
        app.repaint_after = 0.0;
    }
    return action;
}

void draw_placeholder(AppState& app, ImVec2 pos, ImVec2 size) {
    ImGui::SetCursorScreenPos(pos);
    ImGui::BeginChild("central", size, false);
    const float width = ImGui::GetWindowWidth();
    ImGui::SetCursorPosY(std::max(0.0f, size.y * 0.5f - pt(app, 40)));
    auto centred = [&](float w) { ImGui::SetCursorPosX(std::max(0.0f, (width - w) * 0.5f)); };
    ImGui::PushFont(app.fonts.fonts.big);
    if (app.scan_jobs.contains(app.current_path)) {
        const std::string heading = display_text(trf("正在掃描 {}…", {app.current_path}));
        centred(ImGui::CalcTextSize(heading.c_str()).x);
        ImGui::TextUnformatted(heading.c_str());
    } else {
        const std::string heading = display_text(trf("{} 還沒有掃描", {app.current_path}));
        centred(ImGui::CalcTextSize(heading.c_str()).x);
        ImGui::TextUnformatted(heading.c_str());
        ImGui::Dummy(ImVec2(0, pt(app, 10)));
        const std::string button = label(trf("掃描 {}", {app.current_path}), "scan_placeholder");
        const ImVec2 text_size = ImGui::CalcTextSize(button.c_str(), nullptr, true);
        const ImVec2 button_size(std::max(pt(app, 160), text_size.x + ImGui::GetStyle().FramePadding.x * 2),
                                 std::max(pt(app, 36), text_size.y + ImGui::GetStyle().FramePadding.y * 2));
        centred(button_size.x);
        if (ImGui::Button(button.c_str(), button_size)) request_scan(app, app.current_path, true);
        probe_item("scan_placeholder");
    }
    ImGui::PopFont();
    ImGui::EndChild();
}

// A thin bar the pointer drags to resize a panel; returns the drag in pixels.
float splitter(const char* id, ImVec2 pos, ImVec2 size, bool vertical) {
    ImGui::SetCursorScreenPos(pos);
    ImGui::InvisibleButton(id, size);
    if (ImGui::IsItemHovered() || ImGui::IsItemActive())
        ImGui::SetMouseCursor(vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    if (!ImGui::IsItemActive()) return 0;
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    return vertical ? d.x : d.y;
}

ViewAction draw_browsing(AppState& app, ScanView& view, ImVec2 pos, ImVec2 size) {
    const float split = pt(app, 4);
    float bottom = pos.y + size.y;
    ViewAction from_area;
    if (app.treemap_shown) {
        // The stored height stays in points within its bounds; a small window
        // shows less of it.
        float height = std::clamp(std::max(80.0f, app.treemap_height), 80.0f, 2000.0f);
        const float shown = std::min(pt(app, height), std::max(0.0f, size.y * 0.6f));
        ImGui::SetCursorScreenPos(ImVec2(pos.x, bottom - shown));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::BeginChild("treemap_area", ImVec2(size.x, shown), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        from_area = draw_treemap_area(app, view);
        ImGui::EndChild();
        ImGui::PopStyleVar();
        bottom -= shown + split;
        height -= splitter("##treemap_split", ImVec2(pos.x, bottom), ImVec2(size.x, split), false) / app.pixels_per_point;
        app.treemap_height = std::clamp(height, 80.0f, 2000.0f);
    }
    const float header = ImGui::GetFrameHeight() + ImGui::GetStyle().WindowPadding.y * 2;
    ImGui::SetCursorScreenPos(ImVec2(pos.x, bottom - header));
    ImGui::BeginChild("treemap_header", ImVec2(size.x, header), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
    const std::optional<NodeId> zoom = draw_treemap_header(app, view);
    ImGui::EndChild();
    bottom -= header;

    float width = std::clamp(app.side_width, 260.0f, 700.0f);
    const float side = std::min(pt(app, width), size.x * 0.6f);
    const float top_height = std::max(0.0f, bottom - pos.y);
    ImGui::SetCursorScreenPos(ImVec2(pos.x + size.x - side, pos.y));
    ImGui::BeginChild("side_panel", ImVec2(side, top_height), true);
    ImGui::EndChild();
    width -= splitter("##side_split", ImVec2(pos.x + size.x - side - split, pos.y), ImVec2(split, top_height), true) /
             app.pixels_per_point;
    app.side_width = std::clamp(width, 260.0f, 700.0f);

    ImGui::SetCursorScreenPos(pos);
    ImGui::BeginChild("central", ImVec2(std::max(0.0f, size.x - side - split), top_height), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding);
    const ViewAction from_central = draw_central_panel(app, view);
    ImGui::EndChild();

    if (zoom) return {ViewActionKind::ZoomTreemap, *zoom};
    if (from_area.kind != ViewActionKind::None) return from_area;
    return from_central;
}

}  // namespace

std::string scan_progress_text(const ScanJob& job, std::chrono::steady_clock::time_point now) {
    const ScanProgress& p = *job.progress;
    const double s = std::chrono::duration<double>(now - job.started).count();
    if (const std::uint64_t total = p.total.load(); total != 0)
        return trf("讀取 MFT… {} / {} 筆記錄，{} 秒", {std::to_string(p.done.load()), std::to_string(total), fixed(s, 1)});
    return trf("掃描中（目錄走訪）… {} 個項目，{}，{} 秒",
               {std::to_string(p.done.load()), format_size(p.bytes.load()), fixed(s, 1)});
}

std::string scan_summary_text(const ScanView& v) {
    return trf("{}：{}，{} 個檔案，掃描 {} 秒（{}），記憶體 {}",
               {v.tree.path_of(0), format_size(v.tree.size[0]), std::to_string(v.tree.files[0]), fixed(v.elapsed, 2),
                v.used_mft ? std::string_view("MFT") : tr("目錄走訪"), format_size(v.tree.memory_bytes())});
}

bool status_visible(const AppState& app) {
    return app.status && app.now - app.status->set_at < std::chrono::seconds(STATUS_SECONDS);
}

std::string_view theme_setting_value(ThemePreference theme) {
    switch (theme) {
        case ThemePreference::Dark: return "dark";
        case ThemePreference::Light: return "light";
        default: return "system";
    }
}

ThemePreference theme_from_setting(const std::optional<std::string>& value) {
    if (value == "dark") return ThemePreference::Dark;
    if (value == "light") return ThemePreference::Light;
    return ThemePreference::System;
}

bool effective_dark(const AppState& app) {
    return app.theme == ThemePreference::Dark || (app.theme == ThemePreference::System && app.desktop_dark);
}

void set_status(AppState& app, std::string message) { app.status = StatusMessage{std::move(message), Clock::now()}; }


AppState create_app(int argc, const char* const* argv) {
    AppState app;
    Language lang = detect_language_from_environment();
    if (auto stored = get_setting("lang"))
        if (auto chosen = language_from_code(*stored)) lang = *chosen;
    set_current_language(lang);
    apply_fonts(app.fonts, lang);

    app.theme = app.last_theme = theme_from_setting(get_setting("theme"));
    app.desktop_dark = desktop_color_scheme() != DesktopScheme::Light;
    apply_style(app);

    app.drives = list_drives();
    if (!app.drives.empty()) app.current_path = app.path_input = normalize_scan_path(app.drives.front().root);
    app.snapshot_path = desktop_dir() + "/ombrel-snapshot-" + file_timestamp() + ".json";
    app.search_exact = get_setting("search_exact") == "1";
    app.now = Clock::now();
    if (argc > 1 && argv[1] && is_valid_utf8(argv[1])) request_scan(app, argv[1], true);
    return app;
}

void poll_jobs(AppState& app) {
    for (FinishedScan& done : poll_scan_jobs(app.scan_jobs)) {
        if (!done.result) {
            set_status(app, done.path + ": " + done.result.error());
            continue;
        }
        if (done.result->tree.node_count() == 0) {
            set_status(app, done.path + ": the volume has no root folder");
            continue;
        }
        if (app.fonts.names.merge(done.result->name_chars)) app.fonts.dirty = true;
        app.scan_views.insert_or_assign(done.path, make_scan_view(std::move(*done.result)));
    }
}

void apply_view_action(AppState& app, const ViewAction& action) {
    auto it = app.scan_views.find(app.current_path);
    if (it == app.scan_views.end() || action.kind == ViewActionKind::None) return;
    ScanView& view = it->second;
    if (action.node >= view.tree.node_count()) return;
    switch (action.kind) {
        case ViewActionKind::Select: view.selected = action.node; break;
        case ViewActionKind::Reveal:
            view.selected = action.node;
            app.scroll_request = reveal_node(view, action.node);
            app.view_mode = ViewMode::Folders;
            break;
        case ViewActionKind::ZoomTreemap:
            view.treemap_root = action.node;
            view.selected = action.node;
            app.treemap_shown = true;
            app.scroll_request = reveal_node(view, action.node);
            break;
        case ViewActionKind::Delete:
            // The confirmation dialog opens from this; one delete at a time.
            if (action.node != 0 && !app.pending_delete) app.pending_delete = PendingDelete{it->first, action.node};
            break;
        case ViewActionKind::ExportFolder: app.export_request = ExportRequest{it->first, action.node, false}; break;
        case ViewActionKind::None: break;
    }
}

void update(AppState& app) {
    app.now = Clock::now();
    app.repaint_after.reset();
    poll_jobs(app);
    apply_style(app);
    if (!app.scan_jobs.empty()) app.repaint_after = 0.1;
    // One more frame when the status text expires, or it would stay until the next input.
    if (status_visible(app)) {
        const double left =
            std::chrono::duration<double>(app.status->set_at + std::chrono::seconds(STATUS_SECONDS) - app.now).count();
        app.repaint_after = std::min(app.repaint_after.value_or(left), left);
    }

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("##main", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(3);

    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 origin = viewport->WorkPos, full = viewport->WorkSize;
    const float top_height = pt(app, 4) * 2 + ImGui::GetFrameHeight() * 2 + style.WindowPadding.y * 2 + pt(app, 4);
    ImGui::SetCursorScreenPos(origin);
    ImGui::BeginChild("top_bar", ImVec2(full.x, top_height), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    draw_top_bar(app);
    ImGui::EndChild();
    sync_theme_setting(app);

    const float status_height = ImGui::GetFrameHeight() + style.WindowPadding.y * 2;
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + full.y - status_height));
    ImGui::BeginChild("status_bar", ImVec2(full.x, status_height), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    draw_status_bar(app);
    ImGui::EndChild();

    if (app.show_about) draw_about(app);
    ViewAction action = handle_shortcuts(app);

    const ImVec2 main_pos(origin.x, origin.y + top_height);
    const ImVec2 main_size(full.x, std::max(0.0f, full.y - top_height - status_height));
    if (auto view = app.scan_views.find(app.current_path); view != app.scan_views.end()) {
        const ViewAction from_views = draw_browsing(app, view->second, main_pos, main_size);
        if (from_views.kind != ViewActionKind::None) action = from_views;
    } else {
        draw_placeholder(app, main_pos, main_size);
    }
    ImGui::End();
    apply_view_action(app, action);
}
