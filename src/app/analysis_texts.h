/*
 * Keeps the analysis window's texts as Chinese/English pairs in one array indexed by AnalysisText;
 * analysis_text looks up a pair and leaves pick_bilingual to choose the language.
 */
#pragma once

// The analysis window speaks Traditional Chinese to readers of either Chinese
// and English to everyone else; its texts stand side by side here instead of
// in the message table.

#include <array>
#include <cstddef>
#include <string_view>

#include "text/messages.h"

// The order here must match ANALYSIS_TEXTS entry for entry. Count is not a text: it gives the
// array's size, so a new text needs an enumerator before Count and an entry at the same position.
enum class AnalysisText : std::uint8_t {
    Title,
    Help,
    PathLabel,
    Save,
    Compare,
    Duplicates,
    Read,
    Stop,
    ResultsFor,
    Export,
    Saved,
    ComparisonCount,
    RowLimit,
    DuplicateGroups,
    DuplicateNote,
    Show,
    Exported,
    NotInScan,
    RevealHint,
    CompareWithKept,
    Count
};

// Both fields are string_views; the array's entries point at string literals, which live for the
// whole program.
struct BilingualText {
    std::string_view zh;
    std::string_view en;
};

// Being constexpr, it can build the entries of the constant array below. If the list has fewer
// pairs than Count, the remaining entries are left as empty views rather than causing a compile
// error.
constexpr BilingualText bilingual(std::string_view zh, std::string_view en) { return {zh, en}; }

// In AnalysisText order.
inline constexpr std::array<BilingualText, static_cast<std::size_t>(AnalysisText::Count)> ANALYSIS_TEXTS{{
    bilingual("Pro 分析工具", "Pro analysis tools"),
    bilingual("先掃描資料夾，再儲存快照；之後重新掃描同一資料夾並與快照比較。",
              "Scan a folder and save a snapshot. Rescan the same folder later to compare."),
    bilingual("快照 JSON 檔案路徑（儲存不覆寫既有檔案）：", "Snapshot JSON path (saving never overwrites an existing file):"),
    bilingual("儲存快照", "Save snapshot"),
    bilingual("與快照比較", "Compare snapshot"),
    bilingual("搜尋重複檔案", "Find duplicates"),
    bilingual("已讀取", "Read"),
    bilingual("停止", "Stop"),
    bilingual("結果來源：", "Results for:"),
    bilingual("匯出結果 CSV 到桌面", "Export results as CSV to Desktop"),
    bilingual("已儲存：", "Saved:"),
    bilingual("筆新增／移除／大小或修改時間變更。快照不比較檔案內容。",
              "added / removed / size or modified-time changes. Snapshots do not compare file contents."),
    bilingual("畫面顯示前 1000 筆；CSV 包含所有結果。", "Showing first 1000 rows; CSV includes all results."),
    bilingual("組內容相同的檔案", "groups with identical contents"),
    bilingual("依大小、SHA-256 與逐位元組比對確認；略過空檔、符號連結／重新解析點，不會自動刪除。檔案仍可能在搜尋後變更。",
              "Confirmed by size, SHA-256 and byte comparison. Empty files, symbolic links and reparse points are skipped. "
              "Nothing is deleted. Files can still change after analysis."),
    bilingual("顯示", "Show"),
    bilingual("已匯出：", "Exported:"),
    bilingual("不在目前的掃描中：", "Not in the current scan:"),
    bilingual("按兩下在資料夾樹中顯示", "Double-click to show it in the folder tree"),
    bilingual("與這次掃描比較：", "Compare with the scan of"),
}};

// `which` must be below Count; the value is cast straight to an array index with no check.
inline std::string_view analysis_text(AnalysisText which) {
    const BilingualText& t = ANALYSIS_TEXTS[static_cast<std::size_t>(which)];
    return pick_bilingual(t.zh, t.en);
}
