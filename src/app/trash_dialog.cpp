#include "app/trash_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/keys.h"
#include "app/ui_probe.h"
#include "text/display_name.h"
#include "text/format.h"

bool draw_trash_dialog(const AppState& app, ViewActions& out) {
    const UiContext& ui = app.ui;
    const PendingDelete& pending = *app.dialogs.pending_delete;
    // The dialog belongs to the scan it was opened from, shown or not; gone
    // with that tree (a rescan replaced it), it closes.
    const ScanView* view = view_holding(app, pending.item);
    if (!view || pending.item.node >= view->tree().node_count()) {
        out.push(request::CancelTrash{});
        return false;
    }
    const FileTree& tree = view->tree();
    const NodeId node = pending.item.node;

    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    const ImVec2 work = ImGui::GetMainViewport()->WorkSize;
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(pt(ui, 360), work.x), 0), ImVec2(work.x * 0.9f, work.y));
    ImGui::SetNextWindowBgAlpha(1.0f);  // opaque: the path must not mix with what lies behind
    // Modal: while the question is open nothing else takes the keys, so an
    // Enter typed for another field can never answer it.
    const std::string title = label(tr("移到資源回收筒"), "trash_dialog");
    if (!ImGui::IsPopupOpen(title.c_str())) ImGui::OpenPopup(title.c_str());
    keep_window_on_screen(title);
    if (!ImGui::BeginPopupModal(title.c_str(), nullptr,
                                ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                    ImGuiWindowFlags_AlwaysAutoResize))
        return true;
    probe_window("trash_dialog");
    // ImGui hides a window that sizes itself for its first frame.
    const bool appearing = ImGui::IsWindowAppearing();
    // Keys answer only the dialog itself, never a text field. A click outside
    // it since it was asked means the user is busy elsewhere (typing into a
    // box behind it, say): Enter then answers nothing; Escape still cancels.
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 at = io.MouseClickedPos[0], min = ImGui::GetWindowPos();
    const ImVec2 max(min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight());
    const bool clicked_elsewhere = io.MouseClickedTime[0] >= pending.asked_at &&
                                   (at.x < min.x || at.y < min.y || at.x >= max.x || at.y >= max.y);
    const bool keys = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !io.WantTextInput;
    const bool enter = keys && !clicked_elsewhere && ImGui::IsKeyPressed(KEY_ENTER, false);
    text(tr("確定要把這個項目移到資源回收筒嗎？"));
    ImGui::Dummy(ImVec2(0, pt(ui, 6)));
    ImGui::PushFont(ui.fonts.mono);
    text(display_name(tree.path_of(node)));
    ImGui::PopFont();
    probe_item("trash_path");
    if (tree.is_dir(node))
        text(trn("{0}，{1} 個檔案", {format_size(tree.size[node]), tree.files[node]}));
    else
        text(format_size(tree.size[node]));
    ImGui::Dummy(ImVec2(0, pt(ui, 6)));
    weak_text(tr("如果太大放不進資源回收筒，Windows 會再詢問是否永久刪除。"));
    ImGui::Dummy(ImVec2(0, pt(ui, 8)));
    // Enter answers with the first button, Escape with Cancel.
    if (ImGui::Button(label(tr("移到資源回收筒"), "trash_confirm").c_str()) || enter) {
        out.push(request::ConfirmTrash{});
        ImGui::CloseCurrentPopup();
    }
    probe_item("trash_confirm");
    ImGui::SameLine();
    if (ImGui::Button(label(tr("取消"), "trash_cancel").c_str()) || (keys && ImGui::IsKeyPressed(KEY_ESCAPE, false))) {
        out.push(request::CancelTrash{});
        ImGui::CloseCurrentPopup();
    }
    probe_item("trash_cancel");
    ImGui::EndPopup();
    return appearing;
}
