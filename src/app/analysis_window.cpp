#include "app/analysis_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>

#include "app/analysis_jobs.h"
#include "app/keys.h"
#include "app/ui_probe.h"
#include "insights/change_overlay.h"
#include "text/display_name.h"
#include "text/error_words.h"
#include "text/format.h"
#include "text/utf8.h"

namespace {

// A moment to the second: scans and snapshots a minute apart are told apart.
std::string to_the_second(std::uint64_t unix_seconds) {
    const auto t = static_cast<std::uint32_t>(std::min<std::uint64_t>(unix_seconds, 0xFFFFFFFFu));
    const unsigned s = t % 60;
    std::string when = format_datetime(t);
    if (when.empty()) return when;  // unknown
    when += ':';
    when += static_cast<char>('0' + s / 10);
    when += static_cast<char>('0' + s % 10);
    return when;
}

std::string numbered(std::string_view prefix, std::size_t n) {
    std::string id(prefix);
    id += std::to_string(n);
    return id;
}

// The path below the results' root; the whole path when it is not below it.
std::string_view relative_to(std::string_view path, std::string_view root) {
    if (!path.starts_with(root)) return path;
    path.remove_prefix(root.size());
    while (path.starts_with('/')) path.remove_prefix(1);
    return path;
}

// One path of the results: selectable, a double-click shows it in the folder tree.
void result_path(std::string_view path, std::string_view relative, bool revealable, std::size_t id,
                 ViewActions& out) {
    ImGui::Selectable(label(display_name(path), numbered("p", id)).c_str(), false, ImGuiSelectableFlags_AllowDoubleClick);
    probe_item("result", id);
    if (!revealable) return;
    if (ImGui::IsItemHovered()) {
        tooltip(tr("按兩下在資料夾樹中顯示"));
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) out.push(request::RevealResult{std::string(relative)});
    }
}

std::size_t characters(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < s.size(); at += decode_utf8(s, at).len) ++n;
    return n;
}

// Padded with spaces to `width` characters, for the monospaced columns.
// (Appended piece by piece: g++ 12 warns falsely on string + string, GCC bug 105329.)
std::string padded(std::string_view s, std::size_t width, bool right) {
    const std::size_t pad = width - std::min(width, characters(s));
    std::string out;
    if (right) out.append(pad, ' ');
    out += s;
    if (!right) out.append(pad, ' ');
    return out;
}

std::string_view change_words(Change change) {
    switch (change) {
        case Change::Added: return tr("新增");
        case Change::Removed: return tr("移除");
        case Change::Modified: break;
    }
    return tr("修改");
}

// The exact change in bytes, signed, as the language writes the count.
std::string exact_change(__int128 delta) {
    const unsigned __int128 magnitude = delta < 0 ? -static_cast<unsigned __int128>(delta) : static_cast<unsigned __int128>(delta);
    const std::uint64_t bytes = magnitude > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(magnitude);
    std::string out = delta > 0 ? "+" : delta < 0 ? "−" : "";
    out += trn("{0} 位元組", {bytes});
    return out;
}

void draw_compared(const UiContext& ui, const SnapshotCompared& compared, ViewActions& out) {
    const int shown = static_cast<int>(std::min(compared.rows.size(), SHOWN_COMPARISON_ROWS));
    // Sizes and kinds in columns of the widest of their kind.
    std::size_t kind_width = 0;
    for (const Change c : {Change::Added, Change::Removed, Change::Modified})
        kind_width = std::max(kind_width, characters(change_words(c)));
    ImGuiListClipper clipper;
    clipper.Begin(shown);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const DiffRow& r = compared.rows[static_cast<std::size_t>(i)];
            ImGui::PushFont(ui.fonts.mono);
            text(padded(format_signed_size(clamp_delta(r.delta)), 10, true));
            probe_item("result_change", static_cast<std::size_t>(i));
            tooltip(exact_change(r.delta));
            ImGui::SameLine();
            text(padded(change_words(r.change), kind_width, false));
            ImGui::PopFont();
            ImGui::SameLine();
            // A removed file is no longer in the tree.
            result_path(r.path, r.path, r.change != Change::Removed, static_cast<std::size_t>(i), out);
        }
    }
    if (compared.rows.size() > SHOWN_COMPARISON_ROWS) text(trn("畫面顯示前 {0} 筆；CSV 包含所有結果。", {SHOWN_COMPARISON_ROWS}));
}

// `tree` is the one the search ran on, null when it is gone (rescanned or
// closed): the groups are still counted, but their files have no paths.
void draw_duplicates(const DuplicateReport& report, const FileTree* tree, std::string_view root,
                     ViewActions& out) {
    std::string summary = trn("{0} 組內容相同的檔案 · 略過 {1} · 略過的硬連結 {2}",
                              {report.groups.size(), report.skipped, report.hard_links_skipped});
    if (report.cancelled) {
        summary += " · ";
        summary += tr("已取消，結果不完整");
    }
    text(summary);
    probe_item("analysis_summary");
    ImGui::TextWrapped(
        "%s", display_text(tr("依大小、SHA-256 與逐位元組比對確認；略過空檔、符號連結／重新解析點，不會自動刪除。檔案仍可能在搜尋後變更。"))
                  .c_str());
    const std::size_t shown = std::min(report.groups.size(), SHOWN_DUPLICATE_GROUPS);
    std::size_t id = 0;
    for (std::size_t g = 0; g < shown; ++g) {
        const DuplicateGroup& group = report.groups[g];
        std::string header = "#";
        for (const std::string& piece : {format_count(g + 1), std::string("  "), format_size(group.size),
                                         std::string(" × "), format_count(group.nodes.size())})
            header += piece;
        const bool open = ImGui::TreeNodeEx(label(header, numbered("g", g)).c_str());
        probe_item("group", g);
        if (!open) continue;
        if (!tree) text(trf("不在目前的掃描中：{}", {root}));
        for (std::size_t i = 0; tree && i < group.nodes.size(); ++i) {
            const std::string path = tree->path_of(group.nodes[i]);
            ImGui::PushID(static_cast<int>(id));
            if (ImGui::SmallButton(label(tr("顯示"), "show").c_str()))
                out.push(request::ShowPath{path});
            ImGui::PopID();
            ImGui::SameLine();
            result_path(path, relative_to(path, root), true, id++, out);
        }
        ImGui::TreePop();
    }
}

// The snapshot a comparison reads: typed, or picked from those found where
// the last save went. Those of other folders are listed too, dimmed: the
// folder may have been scanned through another path.
void draw_compare_choice(const AppState& app, std::string& compare_path, ViewActions& out) {
    const AnalysisState& a = app.analysis;
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::TextWrapped("%s", display_text(tr("要比較的快照：")).c_str());
    ImGui::SetNextItemWidth(-(ImGui::GetFrameHeight() + style.ItemSpacing.x));
    // Empty (no snapshot of this folder where the last one went), it says what it wants.
    if (name_field("##compare_path", display_text(tr("請先選擇或輸入要比較的快照")).c_str(), compare_path))
        out.push(request::PickSnapshot{compare_path});
    probe_item("compare_path");
    ImGui::SameLine();
    const std::string folder = display_name(a.snapshot_folder);
    const bool open = ImGui::BeginCombo("##snapshots", "", ImGuiComboFlags_NoPreview | ImGuiComboFlags_HeightLarge);
    if (open) {
        // Read again each time it opens: files come and go behind our back.
        if (ImGui::IsWindowAppearing()) out.push(request::ListSnapshots{});
        const std::vector<FoundSnapshot>& found = a.found_snapshots;
        if (found.empty()) {
            const bool listing = find_task(app.tasks, TaskKind::SnapshotList) != nullptr;
            text(listing ? tr("正在尋找快照…") : trf("{} 中沒有快照", {folder}));
        } else {
            ImGui::TextDisabled("%s", display_text(trf("{} 中的快照，最新的在前", {folder})).c_str());
        }
        for (std::size_t i = 0; i < found.size(); ++i) {
            const FoundSnapshot& f = found[i];
            const std::size_t slash = f.path.rfind('/');
            const std::string_view file = slash == std::string::npos ? std::string_view(f.path)
                                                                     : std::string_view(f.path).substr(slash + 1);
            const std::string when = to_the_second(f.captured_at);
            // One that does not read whole is marked, and says why on hover.
            const std::string caption =
                (f.problem.empty() ? "" : "⚠ ") + when + "   " + display_name(f.root) + "   " + display_name(file);
            const bool other =
                a.snapshots_root.empty() || !same_snapshot_root(f.root, a.snapshots_root) || !f.problem.empty();
            if (other) ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
            if (ImGui::Selectable(label(caption, numbered("found", i)).c_str(), f.path == compare_path))
                out.push(request::PickSnapshot{f.path});
            if (other) ImGui::PopStyleColor();
            probe_item("found", i);
            // Why it is dimmed: it does not read whole, or is of another folder.
            if (!f.problem.empty()) tooltip(display_name(localized_error(f.problem)));
            else if (other && !a.snapshots_root.empty())
                tooltip(display_name(f.path) + "\n" +
                        display_name(localized_error(other_folder_reason(f.root))));
            else tooltip(display_name(f.path));
        }
        ImGui::EndCombo();
    }
    probe_item("snapshot_list");
    if (!open) tooltip(trf("{} 中的快照，最新的在前", {folder}));
}

}  // namespace

void draw_analysis_window(const AppState& app, bool& open, std::string& snapshot_path, std::string& compare_path,
                          ViewActions& out) {
    const UiContext& ui = app.ui;
    const AnalysisState& a = app.analysis;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(std::min(pt(ui, 760), viewport->WorkSize.x), std::min(pt(ui, 500), viewport->WorkSize.y)),
                             ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // Opaque: the lists behind would show through the paths.
    ImGui::SetNextWindowBgAlpha(1.0f);
    const std::string title = label(tr("Pro 分析工具"), "analysis_window");
    keep_window_on_screen(title);
    const bool visible = ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    probe_item("analysis_window");
    probe_window("analysis_frame");
    if (escape_closes_current_window()) open = false;
    if (!visible) {
        ImGui::End();
        return;
    }
    ImGui::TextWrapped("%s", display_text(tr("先掃描資料夾，再儲存快照；之後重新掃描同一資料夾並與快照比較。")).c_str());
    ImGui::TextWrapped("%s", display_text(tr("快照 JSON 檔案路徑（儲存不覆寫既有檔案）：")).c_str());
    ImGui::SetNextItemWidth(-1);
    name_field("##snapshot_path", "", snapshot_path);
    probe_item("snapshot_path");
    draw_compare_choice(app, compare_path, out);

    const ScanView* shown = current_view(app);
    // A scan shown as it grows is analysed once it has ended.
    const bool waits = shown && still_reading(*shown);
    const ScanView* view = waits ? nullptr : shown;
    const Task* running = find_task(app.tasks, TaskKind::Analysis);
    if (waits) {
        text(tr("等掃描結束後才能使用"));
        probe_item("analysis_waits");
    }
    ImGui::BeginDisabled(!view || running);
    const AnalysisKind tools[] = {AnalysisKind::SaveSnapshot, AnalysisKind::CompareSnapshot, AnalysisKind::FindDuplicates};
    const bool nothing_to_compare = compare_path.find_first_not_of(" \t") == std::string::npos;
    for (std::size_t i = 0; i < 3; ++i) {
        if (i) ImGui::SameLine();
        const bool blocked = tools[i] == AnalysisKind::CompareSnapshot && nothing_to_compare;
        ImGui::BeginDisabled(blocked);
        if (ImGui::Button(label(analysis_tool_name(tools[i]), numbered("tool", i)).c_str()))
            out.push(request::StartAnalysis{tools[i]});
        ImGui::EndDisabled();
        probe_item("tool", i);
        if (blocked && view && !running) tooltip(tr("請先選擇或輸入要比較的快照"), ImGuiHoveredFlags_AllowWhenDisabled);
    }
    // The scans of this path kept before: compared without a snapshot saved by hand.
    for (std::size_t i = 0; view && i < view->kept.size() && i < SHOWN_KEPT_SCANS; ++i) {
        const KeptScan& kept = view->kept[i];
        const std::string when = to_the_second(kept.scanned_at);
        const std::string caption = label(trf("與 {} 的掃描比較", {when}), numbered("kept", i));
        // Side by side as far as the window is wide.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float w = ImGui::CalcTextSize(caption.c_str(), nullptr, true).x + style.FramePadding.x * 2;
        if (i > 0 && ImGui::GetItemRectMax().x + style.ItemSpacing.x + w <=
                         ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x)
            ImGui::SameLine();
        if (ImGui::Button(caption.c_str())) out.push(request::CompareWithKept{kept.path});
        probe_item("kept", i);
    }
    ImGui::EndDisabled();
    if (running) {
        ImGui::SameLine();
        spinner(ui);
        ImGui::SameLine();
        // Only the search and the comparison listen; a save runs to its end.
        // Before the figure, which grows: the button must not move under the pointer.
        if (a.kind != AnalysisKind::SaveSnapshot) {
            if (ImGui::Button(label(tr("停止"), "analysis_stop").c_str()))
                out.push(request::StopAnalysis{});
            probe_item("analysis_stop");
            ImGui::SameLine();
        }
        text(trf("已讀取 {}", {format_size(running->progress->bytes.load())}));
    }
    if (a.results_for) text(trf("結果來源：{}", {display_name(*a.results_for)}));
    // Wrapped: an error names a file and where in it reading stopped.
    ImGui::TextWrapped("%s", display_text(localized_error(a.status)).c_str());
    probe_item("analysis_status");

    if (a.result && !std::holds_alternative<SnapshotSaved>(*a.result)) {
        ImGui::BeginDisabled(find_task(app.tasks, TaskKind::AnalysisExport) != nullptr);
        if (ImGui::Button(label(tr("匯出結果 CSV 到桌面"), "analysis_export").c_str()))
            out.push(request::ExportAnalysis{});
        probe_item("analysis_export");
        ImGui::EndDisabled();
        if (std::holds_alternative<SnapshotCompared>(*a.result)) {
            ImGui::SameLine();
            ImGui::BeginDisabled(find_task(app.tasks, TaskKind::Overlay) != nullptr);
            if (ImGui::Button(label(tr("在資料夾樹和 treemap 中顯示變更"), "show_changes").c_str()))
                out.push(request::ShowChanges{});
            probe_item("show_changes");
            ImGui::EndDisabled();
        }
    }

    // Above the rows, which scroll sideways: a sentence is wrapped instead.
    if (const auto* compared = a.result ? std::get_if<SnapshotCompared>(&*a.result) : nullptr) {
        ImGui::TextWrapped("%s", display_text(trn("{0} 筆新增／移除／大小或修改時間變更。快照不比較檔案內容。",
                                                  {compared->rows.size()})).c_str());
        // "No changes" would be too strong where one side saw nothing.
        if (compared->unknown_paths != 0) {
            ImGui::TextWrapped("%s %s", "⚠",
                               display_text(trn("略過 {0} 個在其中一次掃描中沒有讀取的路徑：其下的項目不算新增或移除。",
                                                {compared->unknown_paths})).c_str());
            probe_item("compare_unknown");
        }
    }
    const float height = std::min(pt(ui, 500), std::max(ImGui::GetContentRegionAvail().y, ImGui::GetFrameHeight()));
    ImGui::BeginChild("analysis_results", ImVec2(0, height), false, ImGuiWindowFlags_HorizontalScrollbar);
    if (a.result) {
        if (const auto* saved = std::get_if<SnapshotSaved>(&*a.result)) {
            text(trf("已儲存：{}", {display_name(saved->path)}));
            if (saved->unknown_folders != 0) {
                ImGui::TextWrapped("%s %s", "⚠",
                                   display_text(trn("{0} 個無法讀取的資料夾記為未知；比較時略過其中的內容。",
                                                    {saved->unknown_folders})).c_str());
                probe_item("snapshot_unknown");
            }
        }
        else if (const auto* compared = std::get_if<SnapshotCompared>(&*a.result))
            draw_compared(ui, *compared, out);
        else if (const auto* report = std::get_if<DuplicateReport>(&*a.result)) {
            draw_duplicates(*report, a.result_tree ? &a.result_tree->tree : nullptr, a.results_for.value_or(""), out);
        }
    }
    ImGui::EndChild();
    ImGui::End();
}
