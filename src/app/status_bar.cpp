#include "app/status_bar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>

#include "app/list_widgets.h"
#include "app/scan_task.h"
#include "app/ui_probe.h"
#include "text/display_name.h"
#include "text/error_words.h"
#include "text/format.h"

namespace {

// The least of the bar's width a long status message gets, however much the
// rest of the bar needs: it says what just happened and goes after a few
// seconds, while the summary, which gives way to it, stays.
constexpr float MIN_STATUS_SHARE = 0.65f;

// `whole` (already display text) in at most `width`, shortened in the middle
// so both ends stay; hovered, it shows whole.
void shortened_text(const UiContext& ui, const std::string& whole, float width) {
    const std::string shown = elide_middle(whole, width);
    ImGui::TextUnformatted(shown.c_str());
    if (shown == whole || !ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(std::max(pt(ui, 200), ImGui::GetMainViewport()->WorkSize.x - pt(ui, 48)));
    ImGui::TextUnformatted(whole.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

}  // namespace

void draw_status_bar(const AppState& app, ViewActions& out) {
    const UiContext& ui = app.ui;
    bool first = true;
    auto next = [&] {
        if (!first) gap(ui, 6);
        first = false;
    };
    ImGui::AlignTextToFramePadding();
    // The width the rest of the bar took in the last frame: a long message
    // leaves it that much room, or at least a share of the bar.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID rest_id = ImGui::GetID("rest_width");
    float after_status = ImGui::GetCursorScreenPos().x;
    if (status_visible(app)) {
        next();
        // A long message (a deep path, a long reason) keeps both its ends;
        // hovered, it shows whole.
        const std::string whole = display_text(display_name(localized_error(app.status->text)));
        const float avail = ImGui::GetContentRegionAvail().x;
        const float room = avail - storage->GetFloat(rest_id, 0.0f) - pt(ui, 6);
        shortened_text(ui, whole, std::max({pt(ui, 120), avail * MIN_STATUS_SHARE, room}));
        probe_item("status_text");
        after_status = ImGui::GetItemRectMax().x;
    }
    // The scan's summary gives way in the same manner to what follows it.
    const ImGuiID tail_id = ImGui::GetID("summary_tail");
    std::optional<float> after_summary;
    // Said before the scan's figures, which leave out what the rules exclude.
    if (const ScanSettings& exclude = app.prefs.scan; exclude.any()) {
        next();
        text(trf("排除規則：{}", {format_count(exclude.patterns.size() + (exclude.caches ? 1 : 0))}));
        probe_item("exclude_rules");
        if (ImGui::IsItemHovered()) {
            // A long list is cut: the tooltip must stay on screen.
            constexpr std::size_t SHOWN = 20;
            std::string tip(tr("掃描時排除："));
            // Appended piece by piece: g++ 12 warns falsely on "\n" + string (GCC bug 105329).
            const auto line = [&tip](std::string_view piece) {
                tip += '\n';
                tip += piece;
            };
            for (std::size_t i = 0; i < exclude.patterns.size() && i < SHOWN; ++i) line(display_name(exclude.patterns[i]));
            if (exclude.patterns.size() > SHOWN) line("… (+" + format_count(exclude.patterns.size() - SHOWN) + ")");
            if (exclude.caches) line(tr("快取資料夾（含有 CACHEDIR.TAG）"));
            tooltip(tip);
        }
    }
    const std::string& current = app.views.current_path;
    const DriveInfo* drive = nullptr;
    for (const DriveInfo& d : app.views.drives)
        if (d.root == current) drive = &d;
    const bool drive_ok = drive && drive->ok;
    if (const Task* scan = scan_task(app, current)) {
        next();
        spinner(ui);
        ImGui::SameLine();
        const JobProgress& p = *scan->progress;
        text(scan_progress_text(*scan, app.now, app.views.scan_files.contains(scan->info.target.scan)));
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
        // What it has read so far stays when it is stopped (unless the path
        // has a whole tree to go back to).
        ImGui::SameLine();
        if (ImGui::Button(label(tr("停止"), "status_stop").c_str())) out.push(request::StopScan{current});
        probe_item("status_stop");
        tooltip("Esc");
    } else if (stopping_scan(app, current)) {
        next();
        spinner(ui);
        ImGui::SameLine();
        text(tr("正在停止掃描，保留已讀到的部分…"));
        probe_item("stopping");
    } else if (const ScanView* view = find_view(app.views, current)) {
        next();
        const ScanView& v = *view;
        // The disk's use joins the summary: on a narrow bar both are
        // shortened as one, and shown whole on hover.
        std::string line = display_text(display_name(scan_summary_text(v)));
        if (drive_ok) {
            line += "   ";
            line += display_text(trf("磁碟已用 {} / 共 {}，可用 {}",
                                     {format_size(drive->total - drive->free), format_size(drive->total),
                                      format_size(drive->free)}));
        }
        const float room = ImGui::GetContentRegionAvail().x - storage->GetFloat(tail_id, 0.0f) - pt(ui, 6);
        shortened_text(ui, line, std::max(pt(ui, 120), room));
        probe_item("summary");
        after_summary = ImGui::GetItemRectMax().x;
        if (v.data->state == TreeState::Stopped) {
            gap(ui, 6);
            text(tr("不完整：掃描已停止，按「重新掃描」完成"));
            probe_item("incomplete");
            ImGui::SameLine();
            if (ImGui::Button(label(tr("重新掃描"), "status_rescan").c_str())) out.push(request::Scan{current, true});
            probe_item("status_rescan");
        }
        // Hidden while the opener runs: one prompt at a time.
        if (v.data->mft_denied && !v.data->mft_device.empty() && !find_task(app.tasks, TaskKind::VolumeRights)) {
            ImGui::SameLine();
            if (ImGui::Button(label(tr("以系統管理員權限讀取這個磁碟區"), "read_with_rights").c_str()))
                out.push(request::ReadVolumeWithRights{current, v.data->mft_device});
            probe_item("read_with_rights");
            tooltip(tr("直接讀 MFT 需要系統管理員權限"));
        }
    }
    // Every other task, with its own label, and how far it is when it knows.
    for (const Task& task : app.tasks.tasks) {
        if (task.info.kind == TaskKind::Scan || task.info.label.empty()) continue;
        const JobProgress& job = *task.progress;
        next();
        spinner(ui);
        ImGui::SameLine();
        const std::uint64_t total = job.total.load(std::memory_order_relaxed);
        const std::uint64_t done = std::min(job.done.load(std::memory_order_relaxed), total);
        const std::string& label = task.info.label;
        text(total == 0 || done == 0 ? label : label + " " + std::to_string(done * 100 / total) + "%");
    }
    if (const std::size_t background = other_scans(app, current); background > 0) {
        next();
        text(trf("背景掃描中：{} 個", {format_count(background)}));
    }
    const float end_x = ImGui::GetCurrentWindow()->DC.CursorMaxPos.x;
    storage->SetFloat(rest_id, first ? 0.0f : std::max(0.0f, end_x - after_status));
    storage->SetFloat(tail_id, after_summary ? std::max(0.0f, end_x - *after_summary) : 0.0f);
}
