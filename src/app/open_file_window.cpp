/*
 * Draws the path box for opening a scan file and turns what the user does in it into requests
 * instead of acting directly. Enter or the Open button pushes an open request only for a non-empty
 * path. The title-bar close button, Cancel, or Escape while this window has focus each push a
 * close request.
 */
#include "app/open_file_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>

#include "app/display_text.h"
#include "app/keys.h"
#include "app/ui_probe.h"

void draw_open_file_window(const UiContext& ui, std::string& path, ViewActions& out) {
    const ImVec2 work = ImGui::GetMainViewport()->WorkSize;
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // The width is 520 points or 90% of the work area, whichever is smaller. For example, an
    // 800-wide work area allows 720, so the 520 still fits.
    const float width = std::min(pt(ui, 520), work.x * 0.9f);
    // Equal minimum and maximum widths fix the width, while the height may grow with the contents
    // up to the work area's height.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, work.y));
    ImGui::SetNextWindowBgAlpha(1.0f);
    bool open = true;
    const std::string title = label(tr("開啟掃描檔"), "open_file_window");
    keep_window_on_screen(title);
    // Begin must be matched by End even when the window is not drawn, which is why the early
    // return still calls End.
    const bool shown = ImGui::Begin(title.c_str(), &open,
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_AlwaysAutoResize);
    if (!open) out.push(request::CloseOpenFile{});
    if (!shown) {
        ImGui::End();
        return;
    }
    probe_window("open_file_window");
    ImGui::TextWrapped("%s", display_text(tr("掃描檔的路徑（ncdu、gdu 或本程式匯出的 JSON，也可以是 .gz 或 .zst）：")).c_str());
    // This only runs on the frame the window appears, so the path box has the keys at once without
    // taking focus back on later frames.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(-FLT_MIN);
    const bool entered = name_field("##scan_file", "", path, ImGuiInputTextFlags_EnterReturnsTrue);
    probe_item("open_file_path");
    ImGui::Dummy(ImVec2(0, pt(ui, 4)));
    const bool chosen = ImGui::Button(label(tr("開啟"), "open_file_open").c_str());
    probe_item("open_file_open");
    // Enter and the button are combined with OR, so pressing both in one frame still pushes a
    // single request.
    if ((entered || chosen) && !path.empty()) out.push(request::OpenScanFile{path});
    ImGui::SameLine();
    // Escape belongs to this window only while the user is in it.
    const bool escape =
        ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ImGui::IsKeyPressed(KEY_ESCAPE, false);
    if (ImGui::Button(label(tr("取消"), "open_file_cancel").c_str()) || escape) out.push(request::CloseOpenFile{});
    probe_item("open_file_cancel");
    ImGui::End();
}
