/*
 * Reads the history_keep setting and saves each finished local scan as a file in its path's
 * history folder, on a quiet background task. The task writes the file, prunes older files down to
 * the kept count, then lists what remains. Its completion sets that list on the view, or reports
 * the error in the status bar.
 */
#include "app/scan_history.h"

#include <algorithm>
#include <chrono>

#include "insights/scan_file_writer.h"
#include "settings/settings.h"

std::size_t history_keep_from_settings() {
    const std::optional<std::string> text = get_setting("history_keep");
    // A missing, empty or over-four-character value gives the default. For example, "25" gives 25
    // and "12345" the default, so n stays at 9999 or below.
    if (!text || text->empty() || text->size() > 4) return DEFAULT_HISTORY_KEEP;
    std::size_t n = 0;
    for (const char c : *text) {
        if (c < '0' || c > '9') return DEFAULT_HISTORY_KEEP;
        // For "25", n goes 0*10+2=2, then 2*10+5=25. Any non-digit returns the default instead.
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

void keep_in_history(AppState& app, const ScanView& view) {
    const ScanData& data = *view.data;
    // Only what was read from this machine's disks: an image's or a scan
    // file's paths are not this machine's.
    if (!data.paths_on_disk || !data.from_file.file.empty() || data.tree.node_count() == 0) return;
    const std::size_t keep = history_keep_from_settings();
    // A setting of 0 turns the history off.
    if (keep == 0) return;
    const std::string folder = history_folder(data.tree.path_of(0));
    if (folder.empty()) return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Milliseconds name the file, while the metadata stores seconds. For example, 1712 ms gives 1
    // s.
    const auto scanned_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    const auto scanned_at = static_cast<std::int64_t>(scanned_ms / 1000);
    // Quiet: no label, it is no work of the user's.
    add_task<std::expected<std::vector<KeptScan>, std::string>>(
        app.tasks, TaskInfo{TaskKind::History, {}, ref_to(view, 0), view.data, false},
        [data = std::shared_ptr<const ScanData>(view.data), folder, keep,
         scanned_at, scanned_ms](JobProgress&) -> std::optional<std::expected<std::vector<KeptScan>, std::string>> {
            // Each failing step (making the folder, opening, or finishing the stream) returns its
            // error, which becomes the status message.
            if (auto made = make_history_folder(folder); !made) return std::unexpected(made.error());
            const std::string file = folder + "/" + kept_scan_name(scanned_ms);
            auto out = open_out_stream(file);
            if (!out) return std::unexpected(out.error());
            write_scan_file(data->tree, data->index, ScanFileMeta{APP_VERSION, scanned_at, {}}, *out);
            if (auto done = finish_out_stream(*out); !done) return std::unexpected(done.error());
            // Pruning runs after the write, so the new file counts toward the kept number.
            prune_kept_scans(folder, keep);
            std::vector<KeptScan> kept = kept_scans(folder);
            // The scan shown is not offered to compare with itself.
            std::erase_if(kept, [&](const KeptScan& k) { return k.path == file; });
            std::reverse(kept.begin(), kept.end());
            return kept;
        },
        [ref = ref_to(view, 0)](AppState& app, std::optional<std::expected<std::vector<KeptScan>, std::string>> written) {
            // With no value the task ended without a result, and nothing is reported.
            if (!written) return;
            if (!*written) {
                set_status(app, trf("無法保存這次掃描的紀錄：{}", {written->error()}));
                return;
            }
            // The view may be gone by now, in which case the list is dropped.
            if (ScanView* v = view_holding(app, ref)) v->kept = std::move(**written);
        });
}
