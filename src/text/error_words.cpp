/*
 * Translates an English error message piece by piece for the window. Known phrases become their
 * row of the messages table, a "line L, column C" position is rewritten with its numbers kept, and
 * every other byte is copied unchanged. English text is returned as it is.
 */
#include "text/error_words.h"

#include <cctype>

#include "text/messages.h"

namespace {

// An English phrase and the key of its row in the messages table. Longer
// phrases come before those they contain.
struct Phrase {
    std::string_view english;
    std::string_view key;
};
// localized_error takes the first entry that matches at a position, so a phrase must come before
// any shorter phrase it starts with. Each key must be a zh-TW key of the messages table, or tr
// hands it back untranslated.
constexpr Phrase PHRASES[] = {
    {"Snapshots must describe the same folder; this one is of ", "快照必須描述同一個資料夾；這份描述的是 "},
    {"Snapshot is too large (512 MiB limit)", "快照太大（上限 512 MiB）"},
    {"Neither a snapshot nor a scan file", "既不是快照，也不是掃描檔"},
    {"Unsupported or invalid snapshot", "不支援或無效的快照"},
    {"the text ends before the JSON does, at ", "文字在 JSON 結束之前就結束了，位置："},
    {"the text ends before the JSON does", "文字在 JSON 結束之前就結束了"},
    {"not valid JSON at ", "不是有效的 JSON，位置："},
    {"No such file or directory", "找不到這個檔案或資料夾"},
    {"File exists", "已有同名的項目"},
    {"Is a directory", "這是資料夾"},
    {"Not a directory", "這不是資料夾"},
    {"Not a regular file", "這不是一般檔案"},
    {"Permission denied", "沒有權限"},
    {"No space left on device", "磁碟空間不足"},
    {"Read-only file system", "檔案系統是唯讀的"},
    {"File name too long", "檔名太長"},
};

// Sets end past the run of ASCII digits starting at `at` and reports whether there was at least
// one; at == s.size() gives false.
bool digits_at(std::string_view s, std::size_t at, std::size_t& end) {
    end = at;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
    return end > at;
}

}  // namespace

std::string localized_error(std::string_view english) {
    if (current_language() == Language::En) return std::string(english);
    std::string out;
    out.reserve(english.size());
    for (std::size_t i = 0; i < english.size();) {
        bool matched = false;
        for (const Phrase& p : PHRASES) {
            if (english.substr(i, p.english.size()) != p.english) continue;
            out += tr(p.key);
            i += p.english.size();
            matched = true;
            break;
        }
        if (matched) continue;
        // Where a reader stopped: "line L, column C", or "at line L, column C"
        // after words of its own.
        constexpr std::string_view AT = "at ", LINE = "line ", COLUMN = ", column ";
        const bool at = english.substr(i, AT.size()) == AT;
        const std::size_t line_at = at ? i + AT.size() : i;
        std::size_t line_end = 0, column_end = 0;
        if (english.substr(line_at, LINE.size()) == LINE && digits_at(english, line_at + LINE.size(), line_end) &&
            english.substr(line_end, COLUMN.size()) == COLUMN && digits_at(english, line_end + COLUMN.size(), column_end)) {
            const std::string_view line = english.substr(line_at + LINE.size(), line_end - line_at - LINE.size());
            const std::string_view column = english.substr(line_end + COLUMN.size(), column_end - line_end - COLUMN.size());
            out += at ? trf("位置：第 {} 行第 {} 欄", {line, column}) : trf("第 {} 行第 {} 欄", {line, column});
            i = column_end;
            continue;
        }
        // Copying single bytes keeps paths and other text intact, multibyte UTF-8 included,
        // because every phrase and both position forms start with an ASCII byte.
        out += english[i++];
    }
    return out;
}
