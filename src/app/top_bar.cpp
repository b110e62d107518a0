/*
 * Draws the top bar each frame from a read-only AppState. Each user action becomes a request
 * pushed to `out`, and only TopBarState's text fields and focus flag change here. The first row
 * holds drives, the path box with its Scan or Stop button, the search box with Exact, and the
 * measure combo. A right-hand group is measured, then drawn either right-aligned on that row or on
 * the second row when it would overlap. The second row holds scan options, Open and Pro, and the
 * scan tabs come last. Widths are measured from text every frame, so a change of language reflows
 * the bar.
 */
#include "app/top_bar.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <string>

#include "app/list_widgets.h"
#include "app/scan_task.h"
#include "app/ui_probe.h"
#include "text/display_name.h"
#include "text/format.h"

namespace {

// `caption` is the combo's text; `hint` is its tooltip.
struct MeasureChoice {
    Measure measure;
    std::string_view caption, hint;
};

// The two measures with what each counts, in the current language.
std::array<MeasureChoice, 2> measure_choices() {
    // The order matters: draw_measure_switch shows index 0 for Disk and index 1 otherwise, and the
    // ids measure0 and measure1 follow it.
    return {{
        {Measure::Disk, tr("磁碟佔用"),
         tr("大小以檔案和資料夾在磁碟上實際佔用的區塊計算（同 du）：稀疏檔只算寫入的部分，硬連結只算一次，合計不會超過磁碟已用空間")},
        {Measure::Apparent, tr("表面大小"),
         tr("大小以檔案的長度計算（同檔案總管）：稀疏檔算足全長，即使它在磁碟上佔得少得多；資料夾是其中檔案的總和")},
    }};
}

// What sizes are: a drop-down naming the measure shown, as wide as the longer name.
void draw_measure_switch(const AppState& app, float width, ViewActions& out) {
    const auto choices = measure_choices();
    const MeasureChoice& shown = app.prefs.measure == Measure::Disk ? choices[0] : choices[1];
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo("##measure", display_text(shown.caption).c_str());
    probe_item("measure");
    // While closed, the tooltip describes only the measure shown; once open, each choice carries
    // its own.
    if (!open) {
        tooltip(shown.hint);
        return;
    }
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const MeasureChoice& c = choices[i];
        const bool current = c.measure == app.prefs.measure;
        // Picking the measure already shown pushes nothing.
        if (ImGui::Selectable(label(c.caption, "measure" + std::to_string(i)).c_str(), current) && !current)
            out.push(request::SetMeasure{c.measure});
        probe_item("measure_choice", i);
        tooltip(c.hint);
    }
    ImGui::EndCombo();
}

// The scans kept in memory, one tab each: its path (the middle left out when
// long), ⏳ while its scan runs, and a button that frees it. A tab only
// switches; each scan keeps its own view.
void draw_scan_tabs(const AppState& app, ViewActions& out) {
    const std::vector<std::string> kept = kept_sources(app);
    // With no kept scans the child window is never begun, so the row takes no height.
    if (kept.empty()) return;
    const UiContext& ui = app.ui;
    // One row, scrolled sideways when the tabs are more than fit.
    ImGui::BeginChild("scan_tabs", ImVec2(0, scan_tabs_height() - ImGui::GetStyle().ItemSpacing.y), false,
                      ImGuiWindowFlags_HorizontalScrollbar);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::string& source = kept[i];
        if (i > 0) ImGui::SameLine();
        // Captions are capped at 180 points, and the full path goes in the tooltip.
        std::string caption = elide_middle(display_name(source), pt(ui, 180));
        if (scan_task(app, source)) caption += " ⏳";
        const bool selected = source == app.views.current_path;
        // The selected tab borrows the active button colour; the push and the pop below test the
        // same flag.
        if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyle().Colors[ImGuiCol_ButtonActive]);
        // Clicking the tab already shown pushes nothing.
        if (ImGui::Button(label(caption, "tab" + std::to_string(i)).c_str()) && !selected)
            out.push(request::SwitchPath{source});
        probe_item("tab", i);
        if (selected) ImGui::PopStyleColor();
        tooltip(display_name(source));
        // A zero spacing puts the close button flush against its tab.
        ImGui::SameLine(0, 0);
        const std::string_view refusal = close_refusal(app, source);
        // A non-empty refusal disables the close button and becomes its tooltip; AllowWhenDisabled
        // lets that tooltip show on the disabled button.
        ImGui::BeginDisabled(!refusal.empty());
        if (ImGui::Button(label("×", "close_tab" + std::to_string(i)).c_str())) out.push(request::CloseScan{source});
        probe_item("close_tab", i);
        ImGui::EndDisabled();
        tooltip(refusal.empty() ? tr("關閉這個掃描，釋放它佔用的記憶體") : refusal, ImGuiHoveredFlags_AllowWhenDisabled);
    }
    ImGui::EndChild();
}

}  // namespace

float scan_tabs_height() {
    const ImGuiStyle& style = ImGui::GetStyle();
    // One button row, plus a horizontal scroll bar, plus the spacing after the child: with frame
    // 20, scrollbar 14 and spacing 4 that is 38.
    return ImGui::GetFrameHeight() + style.ScrollbarSize + style.ItemSpacing.y;
}

void draw_top_bar(const AppState& app, TopBarState& bar, ViewActions& out) {
    const UiContext& ui = app.ui;
    const ImGuiStyle& style = ImGui::GetStyle();
    // ImGui adds ItemSpacing.y after the dummy, so the net top margin is 4 points: with 4 points =
    // 8 pixels and a spacing of 4, the dummy is 4 and the gap is 8.
    ImGui::Dummy(ImVec2(0, pt(ui, 4) - style.ItemSpacing.y));

    const auto& drives = app.views.drives;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const DriveInfo& d = drives[i];
        std::string caption = display_name(d.root);
        // A running scan's mark wins over the scanned mark, even on a drive scanned before.
        if (scan_task(app, d.root)) caption += " ⏳";
        else if (find_view(app.views, d.root)) caption += " ✔";
        const bool selected = d.root == app.views.current_path;
        if (selected) ImGui::PushStyleColor(ImGuiCol_Button, style.Colors[ImGuiCol_ButtonActive]);
        // Unlike a tab, a drive button pushes SwitchPath even when its drive is already shown.
        if (ImGui::Button(label(caption, "drive" + std::to_string(i)).c_str())) out.push(request::SwitchPath{d.root});
        probe_item("drive", i);
        if (selected) ImGui::PopStyleColor();
        // The usage tooltip appears only for drives whose figures were read, and the used space is
        // total minus free.
        if (d.ok) {
            const std::string_view hint =
                find_view(app.views, d.root) ? tr("已掃描，點一下切換") : tr("點一下切換，再按「掃描」開始");
            tooltip(trf("已用 {} / 共 {}（可用 {}）\n{}",
                        {format_size(d.total - d.free), format_size(d.total), format_size(d.free), hint}));
        }
        ImGui::SameLine();
    }
    if (!drives.empty()) gap(ui, 6);

    ImGui::SetNextItemWidth(pt(ui, 220));
    // Enter in the path box pushes Scan with false, and the button below pushes it with true.
    if (name_field("##path", display_text(tr("路徑")).c_str(), bar.path_input, ImGuiInputTextFlags_EnterReturnsTrue))
        out.push(request::Scan{bar.path_input, false});
    probe_item("path");
    ImGui::SameLine();

    // The typed path is compared in normalized form with running scans and kept views.
    const std::string typed = normalize_scan_path(bar.path_input);
    if (scan_task(app, typed)) {
        // Stop and Scan share the id "scan", so the button keeps its ImGui identity when its
        // caption changes.
        if (ImGui::Button(label(tr("停止"), "scan").c_str())) out.push(request::StopScan{typed});
        probe_item("stop");
    } else {
        const bool scanned = find_view(app.views, typed) != nullptr;
        if (ImGui::Button(label(scanned ? tr("重新掃描") : tr("掃描"), "scan").c_str()))
            out.push(request::Scan{bar.path_input, true});
        probe_item("scan");
        tooltip("F5");
    }
    gap(ui, 6);

    float measure_width = 0;
    for (const MeasureChoice& c : measure_choices())
        measure_width = std::max(measure_width, ImGui::CalcTextSize(display_text(c.caption).c_str()).x);
    // The measure width is the wider caption, plus padding on both sides, plus the square arrow
    // button. Both captions are measured, so switching measure never resizes the combo.
    measure_width += style.FramePadding.x * 2 + ImGui::GetFrameHeight();
    const std::string exact_label = label(tr("精準"), "exact");
    // Checkbox square, inner spacing and label text; the `true` argument stops measuring at "##",
    // so the id part adds no width.
    const float exact_width =
        ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(exact_label.c_str(), nullptr, true).x;
    // Wide enough for the hint in every language (some are long), within
    // bounds; narrower on a small window, so Exact and the measure stay whole.
    const std::string search_hint = display_text(tr("🔍 搜尋檔名（Ctrl+F）"));
    const float hint_width = ImGui::CalcTextSize(search_hint.c_str()).x + style.FramePadding.x * 2 + pt(ui, 4);
    const float room = ImGui::GetContentRegionAvail().x - exact_width - measure_width - style.ItemSpacing.x * 2;
    // The hint width is clamped to 200–300 points, capped by the room left, and never narrower
    // than 90: hint 250 and room 180 give 180, while room 60 gives 90.
    ImGui::SetNextItemWidth(std::max(pt(ui, 90), std::min(std::clamp(hint_width, pt(ui, 200), pt(ui, 300)), room)));
    if (bar.focus_search) {
        ImGui::SetKeyboardFocusHere();
        // The flag is consumed here, so focus is taken in one frame only.
        bar.focus_search = false;
    }
    // The search, the export and the analyses read the whole tree: a scan
    // shown as it grows has them wait for its end.
    const ScanView* shown = current_view(app);
    const bool waits = shown && still_reading(*shown);
    ImGui::BeginDisabled(waits);
    const bool search_enter =
        name_field("##search", search_hint.c_str(), bar.search_text, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::EndDisabled();
    probe_item("search");
    // AllowWhenDisabled lets the reason show over the disabled box.
    if (waits) tooltip(tr("等掃描結束後才能使用"), ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::SameLine();
    bool exact = app.prefs.search_exact;
    // The checkbox edits a local copy; the preference itself changes only through SetExact.
    const bool flipped = ImGui::Checkbox(exact_label.c_str(), &exact);
    if (flipped) out.push(request::SetExact{exact});
    probe_item("exact");
    tooltip(tr("開啟：檔名要完全相同。也可用 * 和 ? 萬用字元，例如 *.mp4、?.jpg"));
    // A query of only blanks does not count.
    const bool has_query = bar.search_text.find_first_not_of(" \t\r\n") != std::string::npos;
    // A search is asked for on Enter, or when Exact flips while a query is typed, so the results
    // follow the new mode. It is never asked for without a shown view or while the scan still
    // reads.
    if ((search_enter || (flipped && has_query)) && shown && !waits) out.push(request::Search{});
    ImGui::SameLine();
    // Where the first row's left part ends, whether or not the list is open.
    const float left_end = ImGui::GetCursorScreenPos().x + measure_width;
    draw_measure_switch(app, measure_width, out);

    // The right-hand group, laid out from its measured width.
    const bool dark = ui.dark;
    const std::string about = label("ℹ", "about");
    const std::string theme = label(dark ? "☀" : "🌙", "theme");
    const std::string export_csv = label(tr("匯出 CSV"), "export");
    const std::string lang_name = display_text(language_name(current_language()));
    // A button is its label without the "##" id part plus frame padding on both sides.
    auto button_width = [&](const std::string& s) {
        return ImGui::CalcTextSize(s.c_str(), nullptr, true).x + style.FramePadding.x * 2;
    };
    float lang_width = 0;
    // The widest name over every language is used, so the combo keeps its width whatever language
    // is current.
    for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i)
        lang_width = std::max(lang_width, ImGui::CalcTextSize(display_text(language_name(static_cast<Language>(i))).c_str()).x);
    lang_width += style.FramePadding.x * 2 + ImGui::GetFrameHeight();
    // Four widths and the three spacings between them.
    const float group = button_width(export_csv) + lang_width + button_width(theme) + button_width(about) +
                        style.ItemSpacing.x * 3;
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Where the first row's left part ends: the group goes to the second row
    // rather than over the search box when the window is narrow.
    const float first_row_end = left_end - ImGui::GetWindowPos().x + style.ItemSpacing.x;
    const bool wrapped = first_row_end + group > right;

    // A lambda, so the one group can be drawn either on the first row or on the second.
    auto draw_group = [&] {
        // One export at a time.
        const bool can_export = shown && !waits && !find_task(app.tasks, TaskKind::ExportCsv);
        ImGui::BeginDisabled(!can_export);
        if (ImGui::Button(export_csv.c_str())) out.push(request::ExportFolder{0, true});
        probe_item("export");
        ImGui::EndDisabled();
        tooltip(waits ? tr("等掃描結束後才能使用") : tr("匯出所有資料夾的大小到桌面"), ImGuiHoveredFlags_AllowWhenDisabled);
        ImGui::SameLine();

        ImGui::SetNextItemWidth(lang_width);
        // HeightLargest lets the list show every language without scrolling.
        const bool menu_open = ImGui::BeginCombo("##language", lang_name.c_str(), ImGuiComboFlags_HeightLargest);
        probe_item("language");
        if (menu_open) {
            for (std::size_t i = 0; i < LANGUAGE_COUNT; ++i) {
                const Language lang = static_cast<Language>(i);
                const bool is_current = lang == current_language();
                const bool chosen = ImGui::Selectable(label(language_name(lang), "lang" + std::to_string(i)).c_str(), is_current);
                probe_item("lang", i);
                if (chosen && !is_current) out.push(request::SetLanguage{lang});
            }
            ImGui::EndCombo();
        }
        ImGui::SameLine();

        // The icon names the mode the click leads to. The request is always an explicit Light or
        // Dark, so a System preference becomes one of them.
        if (ImGui::Button(theme.c_str())) out.push(request::SetTheme{dark ? ThemePreference::Light : ThemePreference::Dark});
        probe_item("theme");
        tooltip(dark ? tr("切換到淺色模式") : tr("切換到深色模式"));
        ImGui::SameLine();
        if (ImGui::Button(about.c_str())) out.push(request::ShowAbout{});
        probe_item("about");
        tooltip(tr("關於"));
    };
    if (!wrapped) {
        // The group's right edge meets the content region's right edge.
        ImGui::SameLine(right - group);
        draw_group();
    }

    // The second row starts here, with the same 4-point net margin as the top.
    ImGui::Dummy(ImVec2(0, pt(ui, 4) - style.ItemSpacing.y));
    if (ImGui::Button(label(tr("掃描選項…"), "scan_options").c_str())) out.push(request::ShowScanOptions{});
    probe_item("scan_options");
    ImGui::SameLine();
    // Short: the row also holds Pro tools and, on a narrow window, the right-hand group.
    if (ImGui::Button(label(tr("開啟…"), "open_file").c_str())) out.push(request::ShowOpenFile{});
    probe_item("open_file");
    tooltip(tr("開啟掃描檔…"));
    ImGui::SameLine();
    if (ImGui::Button(label(tr("Pro 工具"), "pro").c_str())) out.push(request::ShowAnalysis{});
    probe_item("pro");
    const std::string_view pro_hint = tr("快照 · 比較 · 重複檔");
    // Where the Pro hint would end, in window coordinates, with the spacing before it and after
    // it.
    const float hint_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + style.ItemSpacing.x * 2 +
                           ImGui::CalcTextSize(display_text(pro_hint).c_str()).x;
    // The hint is shown unless the wrapped group needs its room on this row.
    if (!wrapped || hint_end + group <= right) {
        ImGui::SameLine();
        weak_text(pro_hint);
    }
    if (wrapped) {
        // The max keeps the group from starting over the buttons already on this row when the
        // window is very narrow.
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - group));
        draw_group();
    }
    draw_scan_tabs(app, out);
}
