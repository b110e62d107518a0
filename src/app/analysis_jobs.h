#pragma once

// The analysis tools' jobs: a snapshot saved, a comparison, a duplicate
// search, and the CSV export of what the last one found.

#include <string_view>

#include "app/app_state.h"

inline constexpr std::size_t SHOWN_COMPARISON_ROWS = 1000;
inline constexpr std::size_t SHOWN_DUPLICATE_GROUPS = 500;
inline constexpr std::size_t SHOWN_KEPT_SCANS = 6;

// The tool's name, as its button and its task say it.
std::string_view analysis_tool_name(AnalysisKind kind);

// Starts `kind` on the current scan's tree, which the job shares (nothing is
// copied). Nothing happens without a finished scan or while a tool runs. A
// comparison reads `compare_with`, else the snapshot chosen in the window.
void start_analysis_job(AppState& app, AnalysisKind kind, std::optional<std::string> compare_with = std::nullopt);
// Puts `job` on the board as the analysis `kind` of the current scan, whose
// tree it must read and nothing else (start_analysis_job's runs the tool;
// tests send a result of their own).
void start_analysis_task(AppState& app, AnalysisKind kind, Job<AnalysisResult> job);
// Writes the last comparison or duplicate result to a new file on the Desktop.
void start_analysis_export(AppState& app);
// Selects the item at `relative` (below the results' root) in the folder tree
// of the scan the results are of, which becomes the one shown.
void reveal_analysis_item(AppState& app, std::string_view relative);

// The change overlay: from the comparison just shown, on the tree it was made
// from; or from a snapshot file, for the scan `scan`. One at a time; once
// worked out it goes to its scan's view if that still holds the tree.
void start_overlay_from_result(AppState& app);
void start_overlay_from_snapshot(AppState& app, ScanKey scan, const std::string& snapshot);

// While the analysis window is open: reads the folder of the last save again
// when asked to (opened, saved to, the list opened) and proposes the newest
// snapshot of the folder shown to compare with, unless the user chose one.
void follow_snapshot_list(AppState& app);
