#pragma once

// A scanned tree as a scan file in the JSON export format of the ncdu disk
// analyzer (format 1.2), which `ncdu -f` and `gdu -f` open. The text is
// streamed depth first as the tree is walked, so a tree of millions of
// entries needs no more memory than the deepest folder chain and the list of
// hard-linked names.

#include <cstdint>
#include <string>
#include <string_view>

#include "model/child_index.h"
#include "model/file_tree.h"
#include "platform/stream_out.h"

inline constexpr std::string_view SCAN_FILE_PROGRAM = "ombrel-disk";

struct ScanFileMeta {
    std::string version;         // the program's version, "0.6.0"
    std::int64_t timestamp = 0;  // when the scan ran, Unix seconds
    // The root's name in the file. Readers take it as the scanned folder's
    // absolute path; empty keeps the tree's own root name.
    std::string root_name;
};

// Writes the whole tree but deleted nodes and their subtrees, children in the
// index's order. Folders carry no size of their own (the tree keeps only
// their totals), so readers add up their files as the scan did; every name of
// a multiply linked file carries its device, inode and link count, so readers
// count its space once. Names are written byte for byte as the file system
// gave them, as ncdu writes its own: only the quote, the backslash and
// control characters are escaped, so a name that is not UTF-8 reads back as
// the same bytes. Failures are kept in `out` for finish_out_stream.
void write_scan_file(const FileTree& tree, const ChildIndex& index, const ScanFileMeta& meta, OutStream& out);

// Appends `name` as a JSON string in the form write_scan_file uses.
void append_scan_file_name(std::string& out, std::string_view name);
