/*
 * Text passed to stream_write collects in pending until PENDING bytes, then drain sends it raw to
 * the descriptor or through deflate or zstd into packed, which write_packed writes out. The first
 * error is kept by fail, and each stage checks stream_failed before acting. finish_out_stream
 * drains with last set to end the compressed stream, frees the compressors, then syncs and closes
 * a created file, removing it on failure. open_out_stream must come first: it sets fd and starts
 * the compressor.
 */
#include "platform/stream_out.h"

#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <utility>

// deflate keeps a pointer back to its z_stream, so the stream lives on the
// heap where moving the OutStream never shifts it.
struct GzipState {
    // Zero-initialised so zalloc, zfree and opaque are null, which deflateInit2 takes as the
    // default allocator.
    z_stream z{};
};

struct ZstdState {
    ZSTD_CCtx* context = nullptr;
};

// Only reached for a state whose deflateInit2 succeeded, since start_compressor releases a failed
// one without this deleter.
void GzipStateFree::operator()(GzipState* state) const {
    deflateEnd(&state->z);
    delete state;
}

void ZstdStateFree::operator()(ZstdState* state) const {
    ZSTD_freeCCtx(state->context);
    delete state;
}

namespace {

// Compressed bytes are written out in blocks of this size.
constexpr std::size_t PACKED = 64u << 10;

// The suffix must be given in lower case: only the text's letters are folded, so "DATA.GZ" matches
// ".gz".
bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

void fail(OutStream& out, std::string message) {
    if (out.error.empty()) out.error = std::move(message);
}

void write_packed(OutStream& out, std::size_t length) {
    if (length == 0 || stream_failed(out)) return;
    if (auto written = write_all(out.fd, std::string_view(out.packed.data(), length)); !written)
        fail(out, std::strerror(written.error()));
}

void deflate_pending(OutStream& out, bool last) {
    z_stream& z = out.gzip->z;
    z.next_in = reinterpret_cast<Bytef*>(out.pending.data());
    z.avail_in = static_cast<uInt>(out.pending.size());
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(out.packed.data());
        z.avail_out = static_cast<uInt>(out.packed.size());
        const int status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        // Z_BUF_ERROR only says no progress was possible, which the loop's end
        // conditions already cover.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            fail(out, std::string("gzip compression failed: ") + (z.msg ? z.msg : std::to_string(status)));
            return;
        }
        write_packed(out, out.packed.size() - z.avail_out);
        if (stream_failed(out)) return;
        // Without last, the loop stops once deflate has taken all input and left room in packed,
        // so it holds nothing more to emit yet; with last it runs until deflate reports the
        // stream's end, trailer included.
        if (last ? status == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return;
    }
}

void zstd_pending(OutStream& out, bool last) {
    ZSTD_inBuffer in{out.pending.data(), out.pending.size(), 0};
    for (;;) {
        ZSTD_outBuffer packed{out.packed.data(), out.packed.size(), 0};
        const std::size_t left = ZSTD_compressStream2(out.zstd->context, &packed, &in, last ? ZSTD_e_end : ZSTD_e_continue);
        if (ZSTD_isError(left)) {
            fail(out, std::string("zstd compression failed: ") + ZSTD_getErrorName(left));
            return;
        }
        write_packed(out, packed.pos);
        if (stream_failed(out)) return;
        // ZSTD_compressStream2 returns what is still to flush; with ZSTD_e_end that reaches 0 only
        // once the whole frame, checksum included, has been produced.
        if (last ? left == 0 : in.pos == in.size) return;
    }
}

// Hands the queued text on; `last` also ends the compressed stream.
void drain(OutStream& out, bool last) {
    if (stream_failed(out)) return;
    switch (out.compression) {
        case Compression::None:
            if (auto written = write_all(out.fd, out.pending); !written) fail(out, std::strerror(written.error()));
            break;
        case Compression::Gzip: deflate_pending(out, last); break;
        case Compression::Zstd: zstd_pending(out, last); break;
    }
    // Reached only when the stream had not failed on entry; the buffer then takes the next PENDING
    // bytes.
    out.pending.clear();
}

// Sets up the compressor the stream's name asks for; the reason when it cannot.
std::expected<void, std::string> start_compressor(OutStream& out) {
    if (out.compression == Compression::Gzip) {
        out.gzip.reset(new GzipState);
        // 15 + 16: the largest window, with a gzip header and trailer instead of zlib's.
        const int status = deflateInit2(&out.gzip->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        if (status != Z_OK) {
            // Never initialised, so there is nothing for deflateEnd to free.
            delete out.gzip.release();
            return std::unexpected("gzip compression cannot start: " + std::to_string(status));
        }
        // packed is sized only for a compressor; uncompressed output writes pending directly and
        // never uses it.
        out.packed.resize(PACKED);
    } else if (out.compression == Compression::Zstd) {
        out.zstd.reset(new ZstdState);
        out.zstd->context = ZSTD_createCCtx();
        if (out.zstd->context == nullptr) return std::unexpected(std::string("zstd compression cannot start"));
        // The checksum lets a reader tell a damaged file from a whole one.
        const std::size_t level = ZSTD_CCtx_setParameter(out.zstd->context, ZSTD_c_compressionLevel, 3);
        const std::size_t check = ZSTD_CCtx_setParameter(out.zstd->context, ZSTD_c_checksumFlag, 1);
        if (ZSTD_isError(level) || ZSTD_isError(check))
            return std::unexpected(std::string("zstd compression cannot start: ") +
                                   ZSTD_getErrorName(ZSTD_isError(level) ? level : check));
        // ZSTD_CStreamOutSize is the library's suggested output size, enough for at least one
        // whole compressed block.
        out.packed.resize(ZSTD_CStreamOutSize());
    }
    return {};
}

}  // namespace

Compression compression_for(std::string_view path) {
    if (path == "-") return Compression::None;
    if (ends_with_ascii_nocase(path, ".gz")) return Compression::Gzip;
    if (ends_with_ascii_nocase(path, ".zst")) return Compression::Zstd;
    return Compression::None;
}

std::expected<OutStream, std::string> open_out_stream(const std::string& path) {
    OutStream out;
    out.path = path;
    out.pending.reserve(OutStream::PENDING);
    if (path == "-") {
        // Standard output is left out of file, so finish_out_stream never syncs, closes or unlinks
        // it, and compression stays None.
        out.fd = STDOUT_FILENO;
        return out;
    }
    auto file = create_new_file(path);
    if (!file) return std::unexpected(std::string(std::strerror(file.error())));
    out.file = std::move(*file);
    out.fd = out.file.get();
    out.compression = compression_for(path);
    if (auto started = start_compressor(out); !started) {
        // Closing and removing the new file leaves nothing behind when the compressor cannot
        // start.
        out.file = OwnedFd();
        unlink(path.c_str());
        return std::unexpected(std::move(started.error()));
    }
    return out;
}

void stream_write(OutStream& out, std::string_view bytes) {
    while (!bytes.empty() && !stream_failed(out) && !out.finished) {
        // With 200 KiB pending and 100 KiB given, take is 56 KiB; pending reaches 256 KiB and
        // drains, and the next pass queues the remaining 44 KiB.
        const std::size_t take = std::min(bytes.size(), OutStream::PENDING - out.pending.size());
        out.pending.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (out.pending.size() == OutStream::PENDING) drain(out, false);
    }
}

std::expected<void, std::string> finish_out_stream(OutStream& out) {
    // A second call returns at once, so the file is never synced or removed twice.
    if (out.finished) return std::unexpected(std::string("the output was already finished"));
    out.finished = true;
    drain(out, true);
    out.gzip.reset();
    out.zstd.reset();
    if (out.file.valid()) {
        if (auto done = sync_and_close(std::move(out.file)); !done) fail(out, std::strerror(done.error()));
        // Any failure, from a write, the compressor or the sync, removes the created file by the
        // path stored at open.
        if (stream_failed(out)) unlink(out.path.c_str());
    }
    if (stream_failed(out)) return std::unexpected(out.error);
    return {};
}
