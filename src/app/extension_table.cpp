/*
 * Draws the side panel's table of file types. The rows are ExtStat entries cached in view.types
 * against the tree's generation. A sortable header sits above them, and only the rows on screen
 * are drawn, each with a colour swatch, the type's label, its bytes in the current measure, a bar
 * of its share and its file count. Sorting, counting and highlighting go out as requests in `out`;
 * the cached rows are the only state this code writes.
 */
#include "app/extension_table.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/list_widgets.h"
#include "app/ui_probe.h"
#include "model/file_lists.h"
#include "text/format.h"

namespace {

// Laid out from the right edge; the extension takes the rest. The bytes and
// their share are of the measure shown, and say which it is.
std::vector<HeaderColumn> type_columns(const UiContext& ui, float x0, float w, Measure measure) {
    // Widths in points: 72 for files, 112 for the percentage bar and 80 for size. When the row is
    // narrower than their sum, ext_end is clamped to x0, so the extension column shrinks to
    // nothing instead of starting left of the row.
    const float files = pt(ui, 72), percent = pt(ui, 112), size = pt(ui, 80);
    const float right = x0 + w;
    const float ext_end = std::max(x0, right - files - percent - size);
    // Size and Percent both sort by the size key of the measure shown, so clicking either one
    // gives the same order.
    const SortKey by_size = size_key(measure);
    return {
        {"副檔名", x0, ext_end, false, SortKey::Extension},
        {measure == Measure::Disk ? "佔用空間" : "大小", ext_end, ext_end + size, true, by_size},
        {"百分比", ext_end + size, ext_end + size + percent, false, by_size, false},
        {"檔案", ext_end + size + percent, right, true, SortKey::Count},
    };
}

}  // namespace

void draw_extension_table(const UiContext& ui, ScanView& view, ViewActions& out) {
    TypeTableState& state = view.types;
    const FileTree& tree = view.tree();
    // Computed once per scan, again after the tree changed (a deletion).
    static const std::vector<ExtStat> none;
    // The rows are rebuilt when none exist yet or when the tree's generation has moved past the
    // one they were built for.
    if (!state.rows || state.generation != view.data->generation) {
        // When the root already holds its counts, the rows are built here, on the UI thread.
        // Otherwise the table waits while the scan reads, or asks for a count once the scan has
        // ended.
        if (counted_inline(tree, 0)) {
            state.rows = ext_table_rows(tree, state.sort);
            state.generation = view.data->generation;
        } else if (still_reading(view)) {
            // Counted again for every snapshot, they would take the scan's processors.
            ImGui::PushTextWrapPos(0);
            text(tr("等掃描結束後才能使用"));
            ImGui::PopTextWrapPos();
            probe_item("types_wait");
            return;
        } else {
            out.push(request::CountTypes{0});  // an empty table until they come
        }
    }
    // Rows left from an older generation are never drawn; until the counted rows arrive, the table
    // shows the empty static list.
    const std::vector<ExtStat>& rows =
        state.rows && state.generation == view.data->generation ? *state.rows : none;

    const float h = pt(ui, ROW_HEIGHT);
    ImGui::PushFont(ui.fonts.rows);
    const Measure measure = view.measure;
    // The header and the rows both call this lambda, so their column edges agree for the same
    // measure.
    const auto columns_of = [measure](const UiContext& u, float x0, float w) { return type_columns(u, x0, w, measure); };
    if (auto sort = list_header(ui, "ext_hdr", columns_of, state.sort, rows.size()))
        out.push(request::SortTypeTable{*sort});

    const std::uint64_t root_size = measured(tree, measure)[0];
    // A root of size 0 would make each share divide by zero; a total of 1 makes every bar empty
    // instead.
    const double total = root_size == 0 ? 1.0 : static_cast<double>(root_size);
    const float pitch = h + ImGui::GetStyle().ItemSpacing.y;
    ImGui::BeginChild("ext_rows", ImVec2(0, 0), false);
    const float row_width = ImGui::GetContentRegionAvail().x;
    // The columns are laid out again from the child window's own cursor and width, since the rows
    // are drawn inside it.
    const std::vector<HeaderColumn> cols = columns_of(ui, ImGui::GetCursorScreenPos().x, row_width);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = ui.fonts.rows;
    visible_rows(rows.size(), pitch, [&](std::size_t i) {
        const ExtStat& r = rows[i];
        const ImVec2 p0 = ImGui::GetCursorScreenPos();
        // The row index is pushed as an ID, so each row's invisible button with the same label
        // "type" gets its own ID.
        ImGui::PushID(static_cast<int>(i));
        // Width is kept at 1 or more because ImGui rejects an InvisibleButton of zero size.
        const bool clicked = ImGui::InvisibleButton("type", ImVec2(std::max(1.0f, row_width), h));
        ImGui::PopID();
        probe_item("type", i);
        const bool hovered = ImGui::IsItemHovered();
        const float top = p0.y, cy = top + h * 0.5f;
        // The highlighted type uses the Header colour, which wins over the hover colour.
        const bool highlighted = view.highlight_ext == r.extension;
        if (highlighted || hovered)
            draw->AddRectFilled(p0, ImVec2(p0.x + row_width, top + h),
                                ImGui::GetColorU32(highlighted ? ImGuiCol_Header : ImGuiCol_HeaderHovered), pt(ui, 2));
        // Files with no extension share one fixed colour; every other type gets type_color of its
        // extension.
        const Rgb c = r.extension.empty() ? NO_EXT_COLOR : type_color(r.extension);
        const float sx = p0.x + pt(ui, 10);
        // A 12-point square centred 10 points into the row; the label starts at 22 points, clear
        // of it.
        draw->AddRectFilled(ImVec2(sx - pt(ui, 6), cy - pt(ui, 6)), ImVec2(sx + pt(ui, 6), cy + pt(ui, 6)),
                            IM_COL32(c.r, c.g, c.b, 255), pt(ui, 2));
        const ImU32 text_color = ImGui::GetColorU32(ImGuiCol_Text);
        // A long extension, or a figure in a narrow column, shows whole on hover.
        RowTip tip;
        const auto cell = [&](const std::string& s, const HeaderColumn& c, float x0, float x1, bool right, ImU32 color) {
            const bool cut = cell_text(draw, font, s, x0, x1, top, h, right, color);
            if (hovered) tip.cell(cut, s, c.x0, c.x1, top, h);
        };
        cell(type_label(r.extension), cols[0], p0.x + pt(ui, 22), cols[0].x1, false, text_color);
        const std::uint64_t bytes = measured(r, measure);
        cell(format_size(bytes), cols[1], cols[1].x0, cols[1].x1 - pt(ui, 4), true, text_color);
        percent_bar(ui, draw, ImVec2(cols[2].x0, top), ImVec2(cols[2].x1, top + h),
                    static_cast<double>(bytes) / total);
        cell(format_count(r.files), cols[3], cols[3].x0, cols[3].x1 - pt(ui, 4), true, muted_text(ui));
        if (hovered) {
            tip.add(tr("點一下：在 treemap 只標示這種檔案；再點一次取消"));
            tip.show();
        }
        // The same row again clears the highlight; another row takes it over.
        if (clicked)
            out.push(request::Highlight{highlighted ? std::nullopt : std::optional<std::string>(r.extension)});
    });
    ImGui::EndChild();
    ImGui::PopFont();
}
