#pragma once

// The folder CSV export: the sizes of a scanned subtree in a file a
// spreadsheet opens. The window's export job copies the subtree from the tree
// it shares (nothing changes that tree while the job runs), then writes the
// file; ombrel-scan writes the same file through the same two functions.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "model/child_index.h"
#include "model/file_tree.h"

// The exported node and everything below it except deleted nodes, in index
// order (largest first): the node named by its full path, files with their
// size (also as allocated size), folders with 0 until aggregated, times 0,
// flags unchanged. One pass, no sorting.
// `folders_only` copies the folders alone, each with its totals (size, files)
// already in place, which on a tree of millions of files is a fraction of the
// work.
FileTree copy_subtree(const FileTree& tree, const ChildIndex& index, NodeId node, bool folders_only = false);

// The name part of an export's file name: every character that is neither
// alphabetic nor numeric becomes "_", then "_" at both ends go; may be empty.
std::string export_name_part(std::string_view name);
// "ombrel-disk-" name part "-" ("folders" | "items") "-" timestamp ".csv",
// the name part made of the last component of `node_name` (a folder's name,
// or the scanned path for the whole scan; "root" for "/"). A long name part
// is cut at a character boundary so that the file name, with the counter
// create_free_file may add, fits NAME_MAX.
std::string export_file_name(std::string_view node_name, bool folders_only, std::string_view timestamp);

// The words of the file, in the language the user reads.
struct CsvWords {
    std::string header;  // "Path,Type,Size (bytes),Files"
    std::string file;    // "Files"
    std::string folder;  // "Folders"
};
// The current UI language's words.
CsvWords csv_words();

struct CsvExported {
    std::uint64_t rows = 0;  // data lines, the header not counted
    std::string path;
};

// Aggregates the copy (a folders-only copy has its totals already), then
// writes a new file in `folder` under the first free name of `file_name`
// (create_free_file: never replacing a file nor writing through a link): a
// byte-order mark and the header, then one line per folder (and per file
// unless `folders_only`) in depth-first pre-order, every line ending in CR
// LF, the path a field as text/csv.h writes it. A write that fails removes
// the file. The error is the system's text.
std::expected<CsvExported, std::string> write_folder_csv(FileTree copy, const std::string& folder,
                                                         std::string_view file_name, bool folders_only,
                                                         const CsvWords& words);
