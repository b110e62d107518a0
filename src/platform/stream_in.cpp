#include "platform/stream_in.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

void GzipReaderFree::operator()(z_stream_s* z) const {
    inflateEnd(z);
    delete z;
}

void ZstdReaderFree::operator()(ZSTD_DCtx_s* z) const { ZSTD_freeDCtx(z); }

namespace {

// Large enough that a read costs few system calls, small enough to stay in
// the cache next to the decoder's window.
constexpr std::size_t RAW_BLOCK = std::size_t{1} << 17;

bool cancelled(const StreamIn& in) { return in.cancel && in.cancel->load(std::memory_order_relaxed); }

std::string system_error(int error) { return std::strerror(error); }

// Refills `raw` once it has all been handed on. False at the end of the file;
// an error only for a failed read.
std::expected<bool, std::string> fill_raw(StreamIn& in) {
    if (in.raw_pos < in.raw_len) return true;
    if (in.raw_end) return false;
    in.raw_pos = in.raw_len = 0;
    for (;;) {
        const ssize_t n = ::read(in.fd.get(), in.raw.data(), in.raw.size());
        if (n > 0) {
            in.raw_len = static_cast<std::size_t>(n);
            return true;
        }
        if (n == 0) {
            in.raw_end = true;
            return false;
        }
        if (errno == EINTR && !cancelled(in)) continue;
        return std::unexpected(system_error(errno));
    }
}

// Reads until `count` bytes are held or the file ends, for the magic bytes:
// a pipe may hand over fewer than asked.
std::expected<void, std::string> read_head(StreamIn& in, std::size_t count) {
    while (in.raw_len < count && !in.raw_end) {
        const ssize_t n = ::read(in.fd.get(), in.raw.data() + in.raw_len, count - in.raw_len);
        if (n > 0) in.raw_len += static_cast<std::size_t>(n);
        else if (n == 0) in.raw_end = true;
        else if (errno != EINTR || cancelled(in)) return std::unexpected(system_error(errno));
    }
    return {};
}

std::expected<OwnedFd, std::string> open_path(const std::string& path, const std::atomic<bool>* cancel) {
    if (path == "-") {
        OwnedFd fd(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
        if (!fd.valid()) return std::unexpected("standard input: " + system_error(errno));
        return fd;
    }
    auto file = open_regular_file(path, Links::Follow, cancel);
    if (file) return std::move(file->fd);
    const OpenRegularError& e = file.error();
    if (e.os_error != 0) return std::unexpected(system_error(e.os_error));
    // A FIFO or a pipe handed over as /dev/fd/N waits for its writer, as
    // standard input does; a device or a folder is never text to read.
    if (S_ISFIFO(e.type)) {
        for (;;) {
            OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
            if (fd.valid()) return fd;
            if (errno != EINTR || (cancel && cancel->load())) return std::unexpected(system_error(errno));
        }
    }
    return std::unexpected(std::string(S_ISDIR(e.type) ? "a folder, not a file" : "not a regular file"));
}

std::expected<std::size_t, std::string> read_gzip(StreamIn& in, char* out, std::size_t capacity) {
    z_stream_s& z = *in.gzip;
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity, 1u << 30));
    const uInt asked = z.avail_out;
    for (;;) {
        if (in.finished) {
            // More bytes after a member: gzip allows members back to back.
            auto more = fill_raw(in);
            if (!more) return std::unexpected(more.error());
            if (!*more) return 0;
            if (inflateReset(&z) != Z_OK) return std::unexpected(std::string("gzip decoder failed"));
            in.finished = false;
        }
        // Called with no new input too: the decoder may still hold output.
        z.next_in = in.raw.data() + in.raw_pos;
        z.avail_in = static_cast<uInt>(in.raw_len - in.raw_pos);
        const int status = inflate(&z, Z_NO_FLUSH);
        const std::size_t used = (in.raw_len - in.raw_pos) - z.avail_in;
        in.raw_pos += used;
        in.raw_offset += used;
        if (status == Z_STREAM_END) in.finished = true;
        else if (status != Z_OK && status != Z_BUF_ERROR)
            return std::unexpected("corrupt gzip data" + (z.msg ? std::string(" (") + z.msg + ")" : std::string()));
        const std::size_t produced = asked - z.avail_out;
        if (produced > 0) return produced;
        if (in.finished) continue;
        if (in.raw_pos == in.raw_len) {
            auto more = fill_raw(in);
            if (!more) return std::unexpected(more.error());
            if (!*more) return std::unexpected(std::string("the gzip data ends early"));
        }
    }
}

std::expected<std::size_t, std::string> read_zstd(StreamIn& in, char* out, std::size_t capacity) {
    ZSTD_outBuffer o{out, capacity, 0};
    for (;;) {
        bool at_end = false;
        if (in.raw_pos == in.raw_len) {
            auto more = fill_raw(in);
            if (!more) return std::unexpected(more.error());
            at_end = !*more;
        }
        // The end between two frames is the end of the text.
        if (at_end && !in.frame_open) return 0;
        // Called with no new input too: the decoder may still hold output.
        ZSTD_inBuffer i{in.raw.data() + in.raw_pos, in.raw_len - in.raw_pos, 0};
        const std::size_t status = ZSTD_decompressStream(in.zstd.get(), &o, &i);
        in.raw_pos += i.pos;
        in.raw_offset += i.pos;
        if (ZSTD_isError(status))
            return std::unexpected(std::string("corrupt zstd data (") + ZSTD_getErrorName(status) + ")");
        in.frame_open = status != 0;
        if (o.pos > 0) return o.pos;
        if (at_end) return std::unexpected(std::string("the zstd data ends early"));
    }
}

}  // namespace

std::expected<StreamIn, std::string> open_stream_in(const std::string& path, const std::atomic<bool>* cancel) {
    auto fd = open_path(path, cancel);
    if (!fd) return std::unexpected(std::move(fd.error()));
    StreamIn in;
    in.fd = std::move(*fd);
    in.cancel = cancel;
    in.raw.resize(RAW_BLOCK);
    if (auto head = read_head(in, 4); !head) return std::unexpected(std::move(head.error()));
    const unsigned char* b = in.raw.data();
    if (in.raw_len >= 2 && b[0] == 0x1f && b[1] == 0x8b) {
        in.compression = Compression::Gzip;
        in.gzip.reset(new z_stream_s{});
        // 16 + window bits: the gzip wrapper only, never raw zlib data.
        if (inflateInit2(in.gzip.get(), 16 + MAX_WBITS) != Z_OK) {
            // inflateEnd must not see a state that never started.
            delete in.gzip.release();
            return std::unexpected(std::string("gzip decoder failed to start"));
        }
    } else if (in.raw_len >= 4 && b[0] == 0x28 && b[1] == 0xb5 && b[2] == 0x2f && b[3] == 0xfd) {
        in.compression = Compression::Zstd;
        in.zstd.reset(ZSTD_createDCtx());
        if (!in.zstd) return std::unexpected(std::string("zstd decoder failed to start"));
    }
    return in;
}

std::expected<std::size_t, std::string> read_stream(StreamIn& in, char* out, std::size_t capacity) {
    if (capacity == 0) return 0;
    if (cancelled(in)) return std::unexpected(std::string("cancelled"));
    std::expected<std::size_t, std::string> got = 0;
    switch (in.compression) {
        case Compression::Gzip: got = read_gzip(in, out, capacity); break;
        case Compression::Zstd: got = read_zstd(in, out, capacity); break;
        case Compression::None: {
            // The magic bytes read at the open come first.
            if (in.raw_pos < in.raw_len) {
                const std::size_t n = std::min(capacity, in.raw_len - in.raw_pos);
                std::memcpy(out, in.raw.data() + in.raw_pos, n);
                in.raw_pos += n;
                in.raw_offset += n;
                got = n;
                break;
            }
            if (in.raw_end) {
                got = 0;
                break;
            }
            for (;;) {
                const ssize_t n = ::read(in.fd.get(), out, capacity);
                if (n >= 0) {
                    if (n == 0) in.raw_end = true;
                    got = static_cast<std::size_t>(n);
                    break;
                }
                if (errno == EINTR && !cancelled(in)) continue;
                got = std::unexpected(system_error(errno));
                break;
            }
            if (got) in.raw_offset += *got;
            break;
        }
    }
    if (got) in.text_offset += *got;
    return got;
}
