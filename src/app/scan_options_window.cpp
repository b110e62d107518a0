#include "app/scan_options_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "app/display_text.h"
#include "app/keys.h"
#include "app/ui_probe.h"
#include "text/display_name.h"

namespace {

void wrapped(std::string_view s) { ImGui::TextWrapped("%s", display_text(s).c_str()); }

// A checkbox whose label wraps within the window (ImGui's own label never
// does); a click on the label toggles it too.
void wrapped_checkbox(std::string_view text, const char* id, bool* value) {
    ImGui::BeginGroup();
    ImGui::Checkbox(id, value);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    wrapped(text);
    if (ImGui::IsItemClicked()) *value = !*value;
    ImGui::EndGroup();
}

}  // namespace

void draw_scan_options_window(const UiContext& ui, ScanOptionsDialog& dialog, ViewActions& out) {
    const ImVec2 work = ImGui::GetMainViewport()->WorkSize;
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // As wide as it would like to be unless the screen is narrower; as tall as
    // its contents, so a reason appearing below the box pushes the buttons
    // down rather than off the window.
    const float width = std::min(pt(ui, 520), work.x * 0.9f);
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, work.y));
    ImGui::SetNextWindowBgAlpha(1.0f);  // opaque: the rows behind must not show through the patterns
    bool open = true;
    const std::string title = label(tr("掃描選項"), "scan_options_window");
    keep_window_on_screen(title);
    const bool shown = ImGui::Begin(title.c_str(), &open,
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_AlwaysAutoResize);
    if (!open) out.push(request::CloseScanOptions{});
    if (!shown) {
        ImGui::End();
        return;
    }
    probe_window("scan_options_window");
    text(tr("掃描時排除的項目（每行一個規則）："));
    // Eight lines, less on a short window, so the buttons below stay on screen.
    const float box_height = std::min(ImGui::GetTextLineHeight() * 8, work.y * 0.3f) + ImGui::GetStyle().FramePadding.y * 2;
    // Opened to type rules: the box takes the keys at once.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    if (ImGui::InputTextMultiline("##patterns", &dialog.patterns, ImVec2(-FLT_MIN, box_height)))
        dialog.error.clear();  // the reason was about the text as it was
    probe_item("scan_options_patterns");
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    wrapped(tr("* 名稱中任意字元 · ? 一個字元 · ** 任意層資料夾 · 開頭 / 從掃描的資料夾算起 · 結尾 / 只比對資料夾。"));
    // A line of its own: wrapped, "*.o" could break at its dot.
    wrapped(tr("例如 *.o、node_modules/、/build/**/tmp"));
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, pt(ui, 4)));
    wrapped_checkbox(tr("排除快取資料夾（含有 CACHEDIR.TAG 的資料夾）"), "##scan_options_caches", &dialog.exclude_caches);
    probe_item("scan_options_caches");
    wrapped_checkbox(tr("也掃描掛載在裡面的其他檔案系統（例如在另一顆磁碟上的 /home）"), "##scan_options_mounts",
                     &dialog.cross_mounts);
    probe_item("scan_options_mounts");
    ImGui::Dummy(ImVec2(0, pt(ui, 4)));
    if (!dialog.error.empty()) {
        const ImVec4 red = ui.dark ? ImVec4(1.0f, 0.45f, 0.4f, 1.0f) : ImVec4(0.75f, 0.1f, 0.1f, 1.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, red);
        wrapped(trf("規則有誤：{}", {display_name(dialog.error)}));
        ImGui::PopStyleColor();
        probe_item("scan_options_error");
    }
    weak_text(tr("變更從下一次掃描起生效。"));
    ImGui::Dummy(ImVec2(0, pt(ui, 4)));
    if (ImGui::Button(label(tr("儲存"), "scan_options_save").c_str())) out.push(request::SaveScanOptions{});
    probe_item("scan_options_save");
    ImGui::SameLine();
    // Escape belongs to the window the user is in: typing elsewhere (the
    // search box) must not close this one.
    const bool escape = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ImGui::IsKeyPressed(KEY_ESCAPE, false);
    if (ImGui::Button(label(tr("取消"), "scan_options_cancel").c_str()) || escape) out.push(request::CloseScanOptions{});
    probe_item("scan_options_cancel");
    ImGui::End();
}
