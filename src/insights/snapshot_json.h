#pragma once

// A snapshot's file format, described in docs/snapshot-format.md.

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
