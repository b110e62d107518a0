#pragma once

// A snapshot's file format, described in docs/snapshot-format.md.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "insights/snapshot_data.h"
#include "platform/fd.h"

// The exact bytes a snapshot is saved as.
std::string snapshot_json(const Snapshot& snapshot);
// The same bytes, streamed: a million files never sit in memory as text.
void write_snapshot_json(const Snapshot& snapshot, BufferedWriter& out);
// Reads the object or the array form; unknown members are ignored. Keys come
// back as name bytes, with the escapes of the format undone. Sizes that add
// up past 2^63 - 1 bytes are refused: no total could hold them.
std::expected<Snapshot, std::string> parse_snapshot(std::string_view json);

// What a snapshot says of itself: the folder and when. Read from the first
// bytes of its file, so a folder of large snapshots is listed quickly.
struct SnapshotHeader {
    std::string root;
    std::uint64_t captured_at = 0;
};
enum class HeaderMiss : std::uint8_t {
    NotSnapshot,  // not a version-1 snapshot, whatever follows
    TextEnded,    // the text ends before the root and the time came
};
// The header of the snapshot that `json` begins, in either form; the files
// are not read nor checked. A version other than 1, an empty root or a value
// of the wrong type makes it NotSnapshot.
std::expected<SnapshotHeader, HeaderMiss> parse_snapshot_header(std::string_view json);
