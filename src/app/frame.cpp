#include "app/apply_view_actions.h"
#include "app/frame.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "app/about_window.h"
#include "app/analysis_jobs.h"
#include "app/analysis_window.h"
#include "app/extension_table.h"
#include "app/file_table_view.h"
#include "app/folder_tree_view.h"
#include "app/keys.h"
#include "app/open_file_window.h"
#include "app/scan_options_window.h"
#include "app/scan_task.h"
#include "app/status_bar.h"
#include "app/top_bar.h"
#include "app/trash_dialog.h"
#include "app/treemap_view.h"
#include "app/ui_probe.h"
#include "text/display_name.h"
#include "text/format.h"

namespace {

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
    // ImGui's hover is stronger than its selection: a row under the pointer
    // would look more chosen than the one chosen.
    style.Colors[ImGuiCol_Header] = ImVec4(0.26f, 0.59f, 0.98f, 0.55f);
    style.Colors[ImGuiCol_HeaderHovered] = ImVec4(0.26f, 0.59f, 0.98f, 0.22f);
    style.Colors[ImGuiCol_HeaderActive] = ImVec4(0.26f, 0.59f, 0.98f, 0.65f);
}

// Inside the main window.
void handle_shortcuts(const AppState& app, ViewActions& out) {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantTextInput) return;
    if (ImGui::IsKeyPressed(KEY_F5, false)) {
        // A folder selected below the root is read again alone; else the whole scan.
        const ScanView* view = current_view(app);
        const std::optional<NodeId> folder = view ? view->selected : std::nullopt;
        if (folder && *folder != 0 && *folder < view->tree().node_count() && view->tree().is_dir(*folder) &&
            view->tree().is_live(*folder) && refresh_offer(*view, *folder).why_not.empty())
            out.push(request::Refresh{*folder}, ViewSource::Shortcut);
        else
            out.push(request::Scan{app.views.current_path, true});
    }
    // Escape stops the scan the status bar shows, unless a window or menu
    // open on top takes it.
    const Dialogs& d = app.dialogs;
    if (ImGui::IsKeyPressed(KEY_ESCAPE, false) && !d.pending_delete && !d.scan_options && !d.open_file &&
        !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId) && scan_task(app, app.views.current_path))
        out.push(request::StopScan{app.views.current_path});
    if (io.KeyCtrl && ImGui::IsKeyPressed(KEY_F, false)) out.push(request::FocusSearch{});
    // What acts on the selection waits for the window to have the keys: not
    // while a dialog or a menu is in front, or a text field takes them.
    const ScanView* view = current_view(app);
    if (!view || !view->selected || !keys_free_for_current_window()) return;
    if (ImGui::IsKeyPressed(KEY_DELETE, false)) out.push(request::AskTrash{*view->selected}, ViewSource::Shortcut);
    if (io.KeyCtrl && ImGui::IsKeyPressed(KEY_C, false)) out.push(request::CopyPath{*view->selected});
}

void draw_placeholder(const AppState& app, ImVec2 pos, ImVec2 size, ViewActions& out) {
    const UiContext& ui = app.ui;
    const std::string& current = app.views.current_path;
    ImGui::SetCursorScreenPos(pos);
    ImGui::BeginChild("central", size, false);
    const float width = ImGui::GetWindowWidth();
    ImGui::SetCursorPosY(std::max(0.0f, size.y * 0.5f - pt(ui, 40)));
    auto centred = [&](float w) { ImGui::SetCursorPosX(std::max(0.0f, (width - w) * 0.5f)); };
    ImGui::PushFont(ui.fonts.big);
    const auto failure = app.views.failures.find(current);
    if (scan_task(app, current)) {
        const std::string heading = display_text(trf("正在掃描 {}…", {display_name(current)}));
        centred(ImGui::CalcTextSize(heading.c_str()).x);
        ImGui::TextUnformatted(heading.c_str());
    } else if (failure != app.views.failures.end()) {
        // The path cannot be scanned as it is: the reason, not an offer to scan it.
        const std::string heading = display_text(display_name(failure->second));
        const float margin = pt(ui, 24);
        const float w = std::min(ImGui::CalcTextSize(heading.c_str()).x, std::max(0.0f, width - 2 * margin));
        centred(w);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        ImGui::TextUnformatted(heading.c_str());
        ImGui::PopTextWrapPos();
        probe_item("scan_failure");
    } else {
        const std::string heading = display_text(trf("{} 還沒有掃描", {display_name(current)}));
        centred(ImGui::CalcTextSize(heading.c_str()).x);
        ImGui::TextUnformatted(heading.c_str());
        ImGui::Dummy(ImVec2(0, pt(ui, 10)));
        const std::string button = label(trf("掃描 {}", {display_name(current)}), "scan_placeholder");
        const ImVec2 text_size = ImGui::CalcTextSize(button.c_str(), nullptr, true);
        const ImVec2 button_size(std::max(pt(ui, 160), text_size.x + ImGui::GetStyle().FramePadding.x * 2),
                                 std::max(pt(ui, 36), text_size.y + ImGui::GetStyle().FramePadding.y * 2));
        centred(button_size.x);
        if (ImGui::Button(button.c_str(), button_size)) out.push(request::Scan{current, true});
        probe_item("scan_placeholder");
    }
    ImGui::PopFont();
    ImGui::EndChild();
}

// A bar the pointer drags to resize a panel; returns the drag in pixels. It
// shows a grip, and lights up under the pointer, so it can be found.
float splitter(const UiContext& ui, const char* id, ImVec2 pos, ImVec2 size, bool vertical) {
    ImGui::SetCursorScreenPos(pos);
    ImGui::InvisibleButton(id, size);
    probe_item(id);
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
    if (hot) ImGui::SetMouseCursor(vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 end(pos.x + size.x, pos.y + size.y);
    const ImU32 bar = ImGui::GetColorU32(ImGui::IsItemActive() ? ImGuiCol_SeparatorActive
                                         : hot                 ? ImGuiCol_SeparatorHovered
                                                               : ImGuiCol_Separator);
    if (hot) draw->AddRectFilled(pos, end, bar);
    // The grip: a short thick line across the bar's middle.
    const float half = pt(ui, 20), thick = std::max(1.0f, pt(ui, 1.5f));
    const ImVec2 c((pos.x + end.x) * 0.5f, (pos.y + end.y) * 0.5f);
    const ImU32 grip = hot ? ImGui::GetColorU32(ImGuiCol_Text) : ImGui::GetColorU32(ImGuiCol_Separator);
    if (vertical) draw->AddRectFilled(ImVec2(c.x - thick, c.y - half), ImVec2(c.x + thick, c.y + half), grip, thick);
    else draw->AddRectFilled(ImVec2(c.x - half, c.y - thick), ImVec2(c.x + half, c.y + thick), grip, thick);
    if (!ImGui::IsItemActive()) return 0;
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    return vertical ? d.x : d.y;
}

// The selector above the central panel: the folder tree or one of the lists.
// `side_toggle`: on a narrow window, whether the type table is open; its
// toggle sits at the row's right end.
void draw_view_modes(const UiContext& ui, ViewMode current, const ScanView& view, std::optional<bool> side_toggle,
                     ViewActions& out) {
    const FileListState& lists = view.lists;
    const std::string search_label =
        lists.query.empty() ? std::string(tr("🔍 搜尋"))
                            : trf("🔍 搜尋「{}」({})", {display_name(lists.query), format_count(lists.search_results.size())});
    const std::pair<ViewMode, std::string> modes[] = {
        {ViewMode::Folders, std::string(tr("資料夾樹"))},
        {ViewMode::Largest, trf("⬇ 最大檔案 Top {}", {format_count(1000)})},
        {ViewMode::Search, search_label},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine();
        const std::string caption = label(modes[i].second, "mode" + std::to_string(i));
        if (ImGui::Selectable(caption.c_str(), current == modes[i].first, 0,
                              ImGui::CalcTextSize(caption.c_str(), nullptr, true)))
            out.push(request::SetViewMode{modes[i].first});
        probe_item("mode", i);
    }
    if (side_toggle) {
        const std::string caption = label(std::string(tr("副檔名")) + (*side_toggle ? " ▶" : " ◀"), "side_toggle");
        const float w = ImGui::CalcTextSize(caption.c_str(), nullptr, true).x;
        // At the row's right end; on a row of its own when the modes leave no room.
        ImGui::SameLine();
        const float right = std::max(0.0f, ImGui::GetWindowContentRegionMax().x - w);
        if (ImGui::GetCursorPosX() > right) ImGui::NewLine();
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right));
        if (ImGui::Selectable(caption.c_str(), *side_toggle, 0, ImVec2(w, 0)))
            out.push(request::ShowSidePanel{!*side_toggle});
        probe_item("side_toggle");
    }
    ImGui::Dummy(ImVec2(0, pt(ui, 3) - ImGui::GetStyle().ItemSpacing.y));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, pt(ui, 3) - ImGui::GetStyle().ItemSpacing.y));
}

// The browsing layout of a finished scan: the treemap at the bottom under its
// header, the type table on the right, the central panel in the rest.
void draw_browsing(AppState& app, ScanView& view, ImVec2 pos, ImVec2 size, ViewActions& out) {
    const UiContext& ui = app.ui;
    Layout& layout = app.layout;
    const float split = pt(ui, SPLITTER_WIDTH);
    const float header = ImGui::GetFrameHeight() + ImGui::GetStyle().WindowPadding.y * 2;
    float bottom = pos.y + size.y;
    if (layout.treemap_shown) {
        // The stored height stays in points within its bounds. Until the user
        // drags it, it leaves the central panel a share of the window, so that
        // a small window gives the folder tree the larger part.
        const float height = std::clamp(layout.treemap_height, 80.0f, 2000.0f);
        const float central = ImGui::GetMainViewport()->WorkSize.y * DEFAULT_CENTRAL_SHARE;
        const float wanted = layout.treemap_resized ? pt(ui, height)
                                                    : std::min(pt(ui, height), size.y - header - split - central);
        // A small window shows less of it, keeping room for the header and a
        // few rows of the central panel; never under 80 points.
        const float room = size.y - ImGui::GetFrameHeight() - pt(ui, MIN_CENTRAL_HEIGHT);
        const float shown = std::max(0.0f, std::min(wanted, std::max(pt(ui, 80), room)));
        ImGui::SetCursorScreenPos(ImVec2(pos.x, bottom - shown));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::BeginChild("treemap_area", ImVec2(size.x, shown), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        draw_treemap_area(ui, view, out);
        ImGui::EndChild();
        ImGui::PopStyleVar();
        bottom -= shown + split;
        // Dragged, the height starts from what is shown.
        if (const float drag = splitter(ui, "treemap_split", ImVec2(pos.x, bottom), ImVec2(size.x, split), false);
            drag != 0) {
            layout.treemap_height = std::clamp((shown - drag) / ui.pixels_per_point, 80.0f, 2000.0f);
            layout.treemap_resized = true;
        }
    }
    ImGui::SetCursorScreenPos(ImVec2(pos.x, bottom - header));
    ImGui::BeginChild("treemap_header", ImVec2(size.x, header), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
    draw_treemap_header(ui, layout.treemap_shown, view, out);
    ImGui::EndChild();
    bottom -= header;

    // On a narrow window the type table folds away behind a toggle, so the
    // folder tree keeps its columns.
    const bool narrow = size.x < pt(ui, NARROW_WINDOW_WIDTH);
    const bool side_shown = !narrow || layout.side_open_when_narrow;
    float width = std::clamp(layout.side_width, 260.0f, 700.0f);
    const float side = side_shown ? std::min(pt(ui, width), size.x * (narrow ? 0.6f : 0.45f)) : 0.0f;
    const float top_height = std::max(0.0f, bottom - pos.y);
    if (side_shown) {
        ImGui::SetCursorScreenPos(ImVec2(pos.x + size.x - side, pos.y));
        ImGui::BeginChild("side_panel", ImVec2(side, top_height), true);
        draw_extension_table(ui, view, out);
        ImGui::EndChild();
        width -= splitter(ui, "side_split", ImVec2(pos.x + size.x - side - split, pos.y), ImVec2(split, top_height), true) /
                 ui.pixels_per_point;
        layout.side_width = std::clamp(width, 260.0f, 700.0f);
    }

    ImGui::SetCursorScreenPos(pos);
    ImGui::BeginChild("central", ImVec2(std::max(0.0f, size.x - side - (side_shown ? split : 0.0f)), top_height), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding);
    draw_view_modes(ui, view.mode, view, narrow ? std::optional<bool>(side_shown) : std::nullopt, out);
    if (view.mode == ViewMode::Folders) draw_folder_tree(ui, view, out);
    else draw_file_table(ui, view.mode, view, out);
    ImGui::EndChild();
}

}  // namespace

void update(AppState& app) {
    app.now = std::chrono::steady_clock::now();
    app.repaint_after.reset();
    poll_tasks(app.tasks, app);
    follow_running_scans(app);
    if (ScanView* view = current_view(app)) {
        // A scan shown again after the measure changed takes it up before any panel draws it.
        set_measure(*view, app.prefs.measure);
        // Each scan keeps its own search: the box shows the query of the one shown.
        if (view->key != app.top_bar.search_of) {
            app.top_bar.search_of = view->key;
            app.top_bar.search_text = view->lists.query;
        }
    }
    apply_style(app);
    app.ui.dark = effective_dark(app);
    app.ui.fonts = app.fonts.fonts;
    if (!app.tasks.tasks.empty()) app.repaint_after = 0.1;
    // One more frame when the status text expires, or it would stay until the next input.
    if (status_visible(app)) {
        const double left =
            std::chrono::duration<double>(app.status->set_at + std::chrono::seconds(STATUS_SECONDS) - app.now).count();
        app.repaint_after = std::min(app.repaint_after.value_or(left), left);
    }

    ViewActions actions;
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

    const UiContext& ui = app.ui;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 origin = viewport->WorkPos, full = viewport->WorkSize;
    float top_height = pt(ui, 4) * 2 + ImGui::GetFrameHeight() * 2 + style.WindowPadding.y * 2 + pt(ui, 4);
    if (!kept_sources(app).empty()) top_height += scan_tabs_height();
    ImGui::SetCursorScreenPos(origin);
    ImGui::BeginChild("top_bar", ImVec2(full.x, top_height), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    draw_top_bar(app, app.top_bar, actions);
    ImGui::EndChild();

    const float status_height = ImGui::GetFrameHeight() + style.WindowPadding.y * 2;
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + full.y - status_height));
    ImGui::BeginChild("status_bar", ImVec2(full.x, status_height), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    draw_status_bar(app, actions);
    ImGui::EndChild();

    if (app.dialogs.about) draw_about_window(ui, app.dialogs.about, actions);
    const bool dialog_appearing = app.dialogs.pending_delete && draw_trash_dialog(app, actions);
    if (app.dialogs.analysis) {
        follow_snapshot_list(app);
        draw_analysis_window(app, app.dialogs.analysis, app.analysis.snapshot_path, app.analysis.compare_path, actions);
    }
    if (app.dialogs.scan_options) draw_scan_options_window(ui, *app.dialogs.scan_options, actions);
    if (app.dialogs.open_file) draw_open_file_window(ui, *app.dialogs.open_file, actions);
    for (std::string& path : std::exchange(app.dropped, {})) actions.push(request::OpenScanFile{std::move(path)});
    handle_shortcuts(app, actions);

    const ImVec2 main_pos(origin.x, origin.y + top_height);
    const ImVec2 main_size(full.x, std::max(0.0f, full.y - top_height - status_height));
    if (ScanView* view = current_view(app)) draw_browsing(app, *view, main_pos, main_size, actions);
    else draw_placeholder(app, main_pos, main_size, actions);
    ImGui::End();
    // Escape closes a list or menu that is open (never a dialog), and only
    // that: the windows and the scan left it alone while one was open.
    if (ImGui::IsKeyPressed(KEY_ESCAPE, false) && ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId)) {
        ImGui::ClosePopupsExceptModals();
        app.repaint_after = 0.0;
    }
    apply_view_actions(app, actions);
    // Typed text is drawn from the same atlas as the names: a character new
    // to it would be a box until something else rebuilt it.
    bool typed_new = app.fonts.names.add_text(app.top_bar.path_input);
    typed_new |= app.fonts.names.add_text(app.top_bar.search_text);
    typed_new |= app.fonts.names.add_text(app.analysis.snapshot_path);
    typed_new |= app.fonts.names.add_text(app.analysis.compare_path);
    if (app.dialogs.scan_options) typed_new |= app.fonts.names.add_text(app.dialogs.scan_options->patterns);
    if (app.dialogs.open_file) typed_new |= app.fonts.names.add_text(*app.dialogs.open_file);
    if (typed_new) app.fonts.dirty = true;
    // What the requests changed (a dialog opened, a list built) shows at once,
    // not at the next input.
    if (!actions.list.empty() || dialog_appearing) app.repaint_after = 0.0;
    // A task started during this frame (by a window, not a request) shows its
    // end without waiting for input either.
    if (!app.tasks.tasks.empty()) app.repaint_after = std::min(app.repaint_after.value_or(0.1), 0.1);
}
