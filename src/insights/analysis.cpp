/*
 * Runs one of three analyses on a scanned tree and turns their results into CSV text and file
 * names. run_analysis dispatches on the kind and turns a failed save or comparison into
 * AnalysisError carrying the error. The CSV writers begin with the UTF-8 byte order mark and a
 * fixed header row, end lines with CRLF, and pass paths through csv_field.
 */
#include "insights/analysis.h"

#include "text/csv.h"
#include "text/format.h"

AnalysisResult run_analysis(AnalysisKind kind, const FileTree& tree, const std::string& snapshot_path,
                            JobProgress& progress, NameTaken taken) {
    switch (kind) {
        case AnalysisKind::SaveSnapshot: {
            auto saved = save_snapshot(tree, snapshot_path, taken);
            if (!saved) return AnalysisError{saved.error()};
            // Along with what was saved, the result reports how many folders of the tree could not
            // be read.
            return SnapshotSaved{std::move(*saved), count_unreadable_folders(tree)};
        }
        case AnalysisKind::CompareSnapshot: {
            std::size_t unknown = 0;
            // compare_with_snapshot fills the count behind the pointer; it is passed on with the
            // rows.
            auto rows = compare_with_snapshot(tree, snapshot_path, progress, &unknown);
            if (!rows) return AnalysisError{rows.error()};
            return SnapshotCompared{std::move(*rows), unknown};
        }
        case AnalysisKind::FindDuplicates:
            return run_duplicate_search(tree, progress);
    }
    // Reached only for a kind outside the listed cases, since each case returns.
    return AnalysisError{"unknown analysis"};
}

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

}  // namespace

std::string analysis_csv(const SnapshotCompared& compared) {
    std::string out;
    // A size hint of about 64 bytes per row: 1000 rows reserve 64064 bytes.
    out.reserve(64 + compared.rows.size() * 64);
    out += BOM;
    out += "Path,Change,Before bytes,After bytes,Delta bytes\r\n";
    for (const DiffRow& r : compared.rows) {
        out += csv_field(r.path);
        out += ',';
        out += change_name(r.change);
        out += ',';
        out += std::to_string(r.before);
        out += ',';
        out += std::to_string(r.after);
        out += ',';
        out += format_int128(r.delta);
        out += "\r\n";
    }
    return out;
}

std::string analysis_csv(const FileTree& tree, const DuplicateReport& report) {
    std::string out;
    out += BOM;
    out += "Group,File bytes,Path\r\n";
    std::size_t number = 0;
    for (const DuplicateGroup& g : report.groups) {
        // Groups are numbered from 1, and each file is its own row repeating the group number and
        // the per-file size. A second group of three 4096-byte files gives three rows starting
        // "2,4096,".
        const std::string prefix = std::to_string(++number) + ',' + std::to_string(g.size) + ',';
        for (const NodeId n : g.nodes) {
            out += prefix;
            out += csv_field(tree.path_of(n));
            out += "\r\n";
        }
    }
    return out;
}

std::string analysis_file_name(std::string_view timestamp) {
    return "ombrel-analysis-" + std::string(timestamp) + ".csv";
}

std::string snapshot_file_name(std::string_view timestamp) {
    return "ombrel-snapshot-" + std::string(timestamp) + ".json";
}
