#include "app/status_bar.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "text/display_name.h"
#include "text/format.h"

void draw_status_bar(const AppState& app, ViewActions& out) {
    const UiContext& ui = app.ui;
    bool first = true;
    auto next = [&] {
        if (!first) gap(ui, 6);
        first = false;
    };
    ImGui::AlignTextToFramePadding();
    if (status_visible(app)) {
        next();
        text(display_name(app.status->text));
    }
    const std::string& current = app.views.current_path;
    const DriveInfo* drive = nullptr;
    for (const DriveInfo& d : app.views.drives)
        if (d.root == current) drive = &d;
    const bool drive_ok = drive && drive->ok;
    if (auto job = app.jobs.scans.find(current); job != app.jobs.scans.end()) {
        next();
        spinner(ui);
        ImGui::SameLine();
        const ScanProgress& p = *job->second.progress;
        text(scan_progress_text(job->second, app.now));
        const std::uint64_t done = p.done.load(), total = p.total.load(), bytes = p.bytes.load();
        if (total != 0) {
            ImGui::SameLine();
            ImGui::ProgressBar(static_cast<float>(static_cast<double>(done) / static_cast<double>(total)),
                               ImVec2(pt(ui, 200), 0), "");
        } else if (drive_ok) {
            const std::uint64_t used = drive->total - drive->free;
            const double fraction = std::min(1.0, static_cast<double>(bytes) / static_cast<double>(used ? used : 1));
            ImGui::SameLine();
            ImGui::ProgressBar(static_cast<float>(fraction), ImVec2(pt(ui, 200), 0), "");
        }
    } else if (auto view = app.views.scans.find(current); view != app.views.scans.end()) {
        next();
        const ScanView& v = view->second;
        text(display_name(scan_summary_text(v)));
        if (drive_ok) {
            gap(ui, 6);
            text(trf("磁碟已用 {} / 共 {}，可用 {}",
                     {format_size(drive->total - drive->free), format_size(drive->total), format_size(drive->free)}));
        }
        if (v.data->mft_denied) {
            ImGui::SameLine();
            if (ImGui::Button(label(tr("以系統管理員身分重新啟動（掃描快很多）"), "elevate").c_str()))
                out.push(request::Elevate{});
            tooltip(tr("直接讀 MFT 需要系統管理員權限"));
        }
    }
    // The other jobs, each with its own label, and how far it is when it knows.
    const Jobs& jobs = app.jobs;
    for (const JobProgress* job : {jobs.trash ? jobs.trash->job.progress.get() : nullptr,
                                   jobs.export_csv ? jobs.export_csv->progress.get() : nullptr,
                                   jobs.search ? jobs.search->job.progress.get() : nullptr,
                                   jobs.analysis ? jobs.analysis->job.progress.get() : nullptr,
                                   jobs.analysis_export ? jobs.analysis_export->progress.get() : nullptr,
                                   jobs.overlay ? jobs.overlay->job.progress.get() : nullptr}) {
        if (!job) continue;
        next();
        spinner(ui);
        ImGui::SameLine();
        const std::uint64_t total = job->total.load(std::memory_order_relaxed);
        const std::uint64_t done = std::min(job->done.load(std::memory_order_relaxed), total);
        text(total == 0 || done == 0 ? job->label : job->label + " " + std::to_string(done * 100 / total) + "%");
    }
    std::size_t background = 0;
    for (const auto& [path, job] : app.jobs.scans) background += path != current;
    if (background > 0) {
        next();
        text(trf("背景掃描中：{} 個", {std::to_string(background)}));
    }
}

