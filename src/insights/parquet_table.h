#pragma once

// The scan as a Parquet table, one row per entry, so query engines (DuckDB,
// Spark, Trino) read the scans of many machines together. The file is written
// row group by row group: memory holds one group's columns, never the file.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "model/child_index.h"
#include "model/file_tree.h"

enum class TableCompression : std::uint8_t { None, Zstd };

// "zstd" or "none".
std::optional<TableCompression> parse_table_compression(std::string_view name);

struct TableOptions {
    std::string host;             // the scanned machine's name, on every row
    std::int64_t scan_time = 0;   // Unix seconds, on every row
    TableCompression compression = TableCompression::Zstd;
    // Readers split work by row group; a parameter so a small tree can have
    // several.
    std::uint64_t row_group_rows = 1'000'000;
};

struct TableWritten {
    std::uint64_t rows = 0;
    std::uint64_t row_groups = 0;
};

// Writes every live node (deleted ones and everything below them left out),
// depth first with children in index order, to a new file at `path` (an
// existing file is never replaced), and makes it durable. Columns: host,
// scan_time, path, parent_path, name, extension (files only, lower case),
// size, allocated, mtime, uid, gid (null when the scan kept no owners),
// is_folder, hardlink_group (null unless the name is one of a file's several;
// one number per file). Text that is not UTF-8 is repaired with U+FFFD. On a
// failure the half-written file is removed; the error is the system's text.
std::expected<TableWritten, std::string> write_parquet_table(const FileTree& tree, const ChildIndex& index,
                                                             const std::string& path, const TableOptions& options);
