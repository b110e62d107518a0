/*
 * Draws the About window for each frame it is open, using Dear ImGui. It shows the program's name
 * and version in the big font, a short description, the shortcuts, and the library credits in the
 * smaller dimmed label font. Below them sits the web-site label, which acts as a link: on hover it
 * shows a hand cursor, an underline and a tooltip with the full address. A click does not open
 * anything itself; it pushes an OpenLink request onto `out` for the caller to act on.
 */
#include "app/about_window.h"

#include <imgui.h>

#include <string>

#include "app/app_state.h"
#include "app/keys.h"
#include "app/ui_probe.h"

void draw_about_window(const UiContext& ui, bool& open, ViewActions& out) {
    // Sets the width to 520 pt and a height of 0, so ImGui fits the height to the content;
    // applying it only on appearing lets a user's resize stick.
    ImGui::SetNextWindowSize(ImVec2(pt(ui, 520), 0), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    const std::string title = label(tr("關於"), "about_window");
    keep_window_on_screen(title);
    // ImGui::End must follow every Begin, even when Begin returns false, which is why the early
    // return below still calls End.
    const bool shown = ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    probe_window("about_window");
    // Checked before the `shown` test so Escape closes the window even on a frame whose contents
    // are skipped.
    if (escape_closes_current_window()) open = false;
    if (!shown) {
        ImGui::End();
        return;
    }
    ImGui::PushFont(ui.fonts.big);
    text(std::string(APP_TITLE) + " " + APP_VERSION);
    ImGui::PopFont();
    ImGui::TextWrapped("%s", display_text(tr("輕量、快速的磁碟空間分析工具。")).c_str());
    ImGui::Dummy(ImVec2(0, pt(ui, 6)));
    ImGui::TextWrapped("%s", display_text(tr("• 以系統管理員執行時，直接讀取 NTFS MFT，數秒掃完整顆磁碟")).c_str());
    ImGui::TextWrapped("%s", display_text(tr("• 其他情況使用多執行緒目錄走訪")).c_str());
    ImGui::Dummy(ImVec2(0, pt(ui, 6)));
    ImGui::TextWrapped("%s", display_text(tr("快捷鍵：F5 重新掃描 · Ctrl+F 搜尋 · Delete 移到資源回收筒")).c_str());
    ImGui::Dummy(ImVec2(0, pt(ui, 6)));
    ImGui::PushFont(ui.fonts.labels);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    // clang-format off
    const std::string_view credits = tr("以 C++ 編寫，使用 Dear ImGui (MIT), GLFW (zlib), FreeType (FTL), fontconfig (MIT), oneTBB (Apache 2.0), GLib (LGPL 2.1), ICU (Unicode), GNU FriBidi (LGPL 2.1), OpenSSL (Apache 2.0), nlohmann/json (MIT)");
    // clang-format on
    ImGui::TextWrapped("%s", display_text(credits).c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();

    // Uses a lighter blue on the dark theme and a deeper blue on the light one, so the link stays
    // readable on either background.
    const ImVec4 link = ui.dark ? ImVec4(0.45f, 0.7f, 1.0f, 1.0f) : ImVec4(0.1f, 0.35f, 0.8f, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, link);
    ImGui::TextUnformatted(APP_WEBSITE_LABEL);
    ImGui::PopStyleColor();
    // Read straight after TextUnformatted, so the rectangle is the label's own box; the underline
    // runs along its bottom edge, from lo.x to hi.x at hi.y.
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::GetWindowDrawList()->AddLine(ImVec2(lo.x, hi.y), hi, ImGui::GetColorU32(link));
        ImGui::SetTooltip("%s", APP_WEBSITE);
    }
    // Only requests the link; whoever drains `out` decides how to open APP_WEBSITE.
    if (ImGui::IsItemClicked()) out.push(request::OpenLink{APP_WEBSITE});
    ImGui::End();
}

