#pragma once

// Reading a file that may be compressed: gzip and zstd are told by their first
// bytes, anything else is read as it is. Decompression runs in fixed-size
// buffers, so a file of any size costs the same memory.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/compression.h"
#include "platform/fd.h"

// The compression libraries' states, kept out of this header so the readers
// need neither library's headers.
struct z_stream_s;
struct ZSTD_DCtx_s;
struct GzipReaderFree {
    void operator()(z_stream_s* z) const;
};
struct ZstdReaderFree {
    void operator()(ZSTD_DCtx_s* z) const;
};

struct StreamIn {
    OwnedFd fd;
    Compression compression = Compression::None;
    std::unique_ptr<z_stream_s, GzipReaderFree> gzip;
    std::unique_ptr<ZSTD_DCtx_s, ZstdReaderFree> zstd;
    // Bytes read from the file and not yet handed on (to the decoder, or to
    // the caller for an uncompressed file's first bytes).
    std::vector<unsigned char> raw;
    std::size_t raw_pos = 0;
    std::size_t raw_len = 0;
    bool raw_end = false;  // the file gave its last byte
    // The file's bytes taken in so far: the decoder's input, or the text itself.
    std::uint64_t raw_offset = 0;
    // Bytes handed to the caller so far (the decompressed text).
    std::uint64_t text_offset = 0;
    // zstd: the last frame is incomplete until its decoder says it ended; a
    // file cut short must end in an error, not in a shorter text.
    bool frame_open = false;
    bool finished = false;
    const std::atomic<bool>* cancel = nullptr;
};

// Opens `path` ("-" is standard input) and reads its first bytes to tell the
// compression. A regular file is opened without blocking (a path swapped
// for a device or a FIFO between the check and the open is refused); a FIFO
// or pipe named by its path is read like standard input. The message names
// the system's error or what the path is instead.
std::expected<StreamIn, std::string> open_stream_in(const std::string& path,
                                                    const std::atomic<bool>* cancel = nullptr);

// Up to `capacity` more bytes of the text into `out`; 0 once it has all been
// read. A corrupt or cut-off compressed stream and a failed read are errors;
// `raw_offset` then says how far into the file the decoder had come.
std::expected<std::size_t, std::string> read_stream(StreamIn& in, char* out, std::size_t capacity);
