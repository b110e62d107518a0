#include "app/analysis_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>

#include "app/analysis_jobs.h"
#include "app/analysis_texts.h"
#include "app/keys.h"
#include "app/ui_probe.h"
#include "text/display_name.h"
#include "text/format.h"

namespace {

std::string words(AnalysisText which) { return std::string(analysis_text(which)); }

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
        tooltip(analysis_text(AnalysisText::RevealHint));
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) out.push(request::RevealResult{std::string(relative)});
    }
}

void draw_compared(const UiContext& ui, const SnapshotCompared& compared, ViewActions& out) {
    text(std::to_string(compared.rows.size()) + " " + words(AnalysisText::ComparisonCount));
    const int shown = static_cast<int>(std::min(compared.rows.size(), SHOWN_COMPARISON_ROWS));
    ImGuiListClipper clipper;
    clipper.Begin(shown);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const DiffRow& r = compared.rows[static_cast<std::size_t>(i)];
            ImGui::PushFont(ui.fonts.mono);
            std::string change = r.delta >= 0 ? "+" : "";
            change += format_int128(r.delta);
            change += " B  ";
            change += change_name(r.change);
            text(change);
            ImGui::PopFont();
            ImGui::SameLine();
            // A removed file is no longer in the tree.
            result_path(r.path, r.path, r.change != Change::Removed, static_cast<std::size_t>(i), out);
        }
    }
    if (compared.rows.size() > SHOWN_COMPARISON_ROWS) text(words(AnalysisText::RowLimit));
}

// `tree` is the one the search ran on, null when it is gone (rescanned or
// closed): the groups are still counted, but their files have no paths.
void draw_duplicates(const DuplicateReport& report, const FileTree* tree, std::string_view root,
                     ViewActions& out) {
    std::string summary = std::to_string(report.groups.size()) + " " + words(AnalysisText::DuplicateGroups) +
                          " · skipped: " + std::to_string(report.skipped) +
                          " · hard links skipped: " + std::to_string(report.hard_links_skipped);
    if (report.cancelled) summary += " · cancelled / partial";
    text(summary);
    probe_item("analysis_summary");
    ImGui::TextWrapped("%s", display_text(analysis_text(AnalysisText::DuplicateNote)).c_str());
    const std::size_t shown = std::min(report.groups.size(), SHOWN_DUPLICATE_GROUPS);
    std::size_t id = 0;
    for (std::size_t g = 0; g < shown; ++g) {
        const DuplicateGroup& group = report.groups[g];
        std::string header = numbered("#", g + 1);
        header += "  " + format_size(group.size) + " × " + std::to_string(group.nodes.size());
        const bool open = ImGui::TreeNodeEx(label(header, numbered("g", g)).c_str());
        probe_item("group", g);
        if (!open) continue;
        if (!tree) text(words(AnalysisText::NotInScan) + " " + std::string(root));
        for (std::size_t i = 0; tree && i < group.nodes.size(); ++i) {
            const std::string path = tree->path_of(group.nodes[i]);
            ImGui::PushID(static_cast<int>(id));
            if (ImGui::SmallButton(label(analysis_text(AnalysisText::Show), "show").c_str()))
                out.push(request::ShowPath{path});
            ImGui::PopID();
            ImGui::SameLine();
            result_path(path, relative_to(path, root), true, id++, out);
        }
        ImGui::TreePop();
    }
}

}  // namespace

void draw_analysis_window(const AppState& app, bool& open, std::string& snapshot_path, ViewActions& out) {
    const UiContext& ui = app.ui;
    const AnalysisState& a = app.analysis;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(std::min(pt(ui, 760), viewport->WorkSize.x), std::min(pt(ui, 500), viewport->WorkSize.y)),
                             ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // Opaque: the lists behind would show through the paths.
    ImGui::SetNextWindowBgAlpha(1.0f);
    const std::string title = label(analysis_text(AnalysisText::Title), "analysis_window");
    keep_window_on_screen(title);
    const bool visible = ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    probe_item("analysis_window");
    probe_window("analysis_frame");
    if (escape_closes_current_window()) open = false;
    if (!visible) {
        ImGui::End();
        return;
    }
    ImGui::TextWrapped("%s", display_text(analysis_text(AnalysisText::Help)).c_str());
    ImGui::TextWrapped("%s", display_text(analysis_text(AnalysisText::PathLabel)).c_str());
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##snapshot_path", &snapshot_path);
    probe_item("snapshot_path");

    const ScanView* view = find_view(app.views, app.views.current_path);
    const Task* running = find_task(app.tasks, TaskKind::Analysis);
    ImGui::BeginDisabled(!view || running);
    const std::pair<AnalysisText, AnalysisKind> tools[] = {{AnalysisText::Save, AnalysisKind::SaveSnapshot},
                                                           {AnalysisText::Compare, AnalysisKind::CompareSnapshot},
                                                           {AnalysisText::Duplicates, AnalysisKind::FindDuplicates}};
    for (std::size_t i = 0; i < 3; ++i) {
        if (i) ImGui::SameLine();
        if (ImGui::Button(label(analysis_text(tools[i].first), numbered("tool", i)).c_str()))
            out.push(request::StartAnalysis{tools[i].second});
        probe_item("tool", i);
    }
    // The scans of this path kept before: compared without a snapshot saved by hand.
    for (std::size_t i = 0; view && i < view->kept.size() && i < SHOWN_KEPT_SCANS; ++i) {
        const KeptScan& kept = view->kept[i];
        const std::string when = format_datetime(static_cast<std::uint32_t>(std::min<std::uint64_t>(kept.scanned_at, 0xFFFFFFFFu)));
        const std::string caption = label(words(AnalysisText::CompareWithKept) + " " + when, numbered("kept", i));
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
        text(words(AnalysisText::Read) + " " + format_size(running->progress->bytes.load()));
        ImGui::SameLine();
        // Only the search and the comparison listen; a save runs to its end.
        if (a.kind != AnalysisKind::SaveSnapshot) {
            if (ImGui::Button(label(analysis_text(AnalysisText::Stop), "analysis_stop").c_str()))
                out.push(request::StopAnalysis{});
            probe_item("analysis_stop");
        }
    }
    if (a.results_for) text(words(AnalysisText::ResultsFor) + " " + display_name(*a.results_for));
    // Wrapped: an error names a file and where in it reading stopped.
    ImGui::TextWrapped("%s", display_text(a.status).c_str());
    probe_item("analysis_status");

    if (a.result && !std::holds_alternative<SnapshotSaved>(*a.result)) {
        ImGui::BeginDisabled(find_task(app.tasks, TaskKind::AnalysisExport) != nullptr);
        if (ImGui::Button(label(analysis_text(AnalysisText::Export), "analysis_export").c_str()))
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

    const float height = std::min(pt(ui, 500), std::max(ImGui::GetContentRegionAvail().y, ImGui::GetFrameHeight()));
    ImGui::BeginChild("analysis_results", ImVec2(0, height), false, ImGuiWindowFlags_HorizontalScrollbar);
    if (a.result) {
        if (const auto* saved = std::get_if<SnapshotSaved>(&*a.result))
            text(words(AnalysisText::Saved) + " " + display_name(saved->path));
        else if (const auto* compared = std::get_if<SnapshotCompared>(&*a.result))
            draw_compared(ui, *compared, out);
        else if (const auto* report = std::get_if<DuplicateReport>(&*a.result)) {
            draw_duplicates(*report, a.result_tree ? &a.result_tree->tree : nullptr, a.results_for.value_or(""), out);
        }
    }
    ImGui::EndChild();
    ImGui::End();
}
