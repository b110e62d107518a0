#pragma once

// An output file written as a stream, compressed as its name says: ".gz" as
// gzip, ".zst" as Zstandard, anything else as it is; "-" is standard output,
// left uncompressed. A few hundred KiB of buffers whatever the length, so an
// export of millions of entries never sits whole in memory. The file is
// created new (an existing one is never replaced) and made durable at the
// end; the first failure is kept, later writes do nothing, and the finish
// call reports it, so output cut short never passes for a whole file.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/compression.h"
#include "platform/fd.h"

// What a path's name asks for; "-" is never compressed.
Compression compression_for(std::string_view path);

// The compressors' states stay out of this header: their own headers would
// come along into every user.
struct GzipState;
struct ZstdState;
struct GzipStateFree {
    void operator()(GzipState* state) const;
};
struct ZstdStateFree {
    void operator()(ZstdState* state) const;
};

struct OutStream {
    std::string path;         // as given; "-" for standard output
    OwnedFd file;             // ours to sync and close; invalid for standard output
    int fd = -1;              // where the bytes go
    Compression compression = Compression::None;
    std::unique_ptr<GzipState, GzipStateFree> gzip;
    std::unique_ptr<ZstdState, ZstdStateFree> zstd;
    std::string pending;      // text not yet compressed, at most PENDING bytes
    std::string packed;       // compressed bytes not yet written
    std::string error;        // the first failure, as the system words it; empty while none
    bool finished = false;

    static constexpr std::size_t PENDING = 256u << 10;
};

// Opens `path` ("-": standard output) for writing. The error is the system's
// text (an existing file gives "File exists").
std::expected<OutStream, std::string> open_out_stream(const std::string& path);

// Queues `bytes`; compresses and writes each time the buffer fills. Does
// nothing after a failure or once finished.
void stream_write(OutStream& out, std::string_view bytes);
inline bool stream_failed(const OutStream& out) { return !out.error.empty(); }

// Ends the compressed stream, writes what is left, then syncs and closes a
// file. On any failure a file created by open_out_stream is removed, as a
// cut-off export must not pass for a whole one. Called once; the first
// failure of the whole stream, or success.
std::expected<void, std::string> finish_out_stream(OutStream& out);
