#pragma once

// Reads a scan saved in the ncdu JSON export format (major version 1, as
// written by `ncdu -o`, `gdu -o` and others), plain or compressed with gzip or
// zstd, into a tree. The text is parsed as it streams in: memory grows with
// the tree, never with the file, and hostile input meets fixed limits.

#include <cstdint>
#include <expected>
#include <string>

#include "jobs/progress.h"
#include "model/file_tree.h"
#include "platform/stream_in.h"

// Deeper nesting is refused: no real tree comes near it, and the parser's
// stack must stay bounded.
inline constexpr std::size_t SCAN_FILE_MAX_DEPTH = 10000;
// Longer names are refused while they stream in, before they are held whole.
inline constexpr std::size_t SCAN_FILE_MAX_NAME = MAX_NAME_BYTES;

struct ScanFileInfo {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    // From the metadata object; empty or 0 when the writer left them out.
    std::string progname;
    std::string progver;
    std::uint64_t timestamp = 0;
    std::string root_name;  // the scanned path, as the writer named it
    Compression compression = Compression::None;
};

struct ScanFileTree {
    // Not aggregated: the caller rolls the totals up once it has the tree.
    // Folders hold no size of their own; files carry the apparent size as
    // `size` and the disk usage as `allocated`.
    FileTree tree;
    ScanFileInfo info;
};

struct ScanFileError {
    std::string message;
    // Where reading stopped: in the JSON text (for a compressed file, its
    // decompressed text), or in the file itself when the compressed data
    // itself is at fault (the message says so).
    std::uint64_t offset = 0;
    bool cancelled = false;
};

// `progress.done` counts the entries read, `progress.bytes` the file's bytes
// read; setting `progress.cancel` ends the read with an error marked cancelled.
std::expected<ScanFileTree, ScanFileError> read_scan_file(const std::string& path, JobProgress& progress);
// The same from a stream already opened.
std::expected<ScanFileTree, ScanFileError> read_scan_stream(StreamIn& in, JobProgress& progress);
