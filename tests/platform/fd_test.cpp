#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "platform/fd.h"
#include "../scanner/temp_tree.h"

namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Bytes that differ from one position to the next, so a block written twice,
// dropped or out of order shows.
std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

TEST(OwnedFd, ClosesOnceAndHandsOver) {
    int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        OwnedFd a(raw);
        OwnedFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), raw);
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));

    raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        OwnedFd a(raw);
        EXPECT_EQ(a.release(), raw);
        EXPECT_FALSE(a.valid());
    }
    EXPECT_TRUE(is_open(raw));

    // Taking another descriptor closes the one held.
    const int other = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    {
        OwnedFd a(raw);
        a = OwnedFd(other);
        EXPECT_FALSE(is_open(raw));
        EXPECT_TRUE(is_open(other));
    }
    EXPECT_FALSE(is_open(other));
}

TEST(BufferedWriter, WritesEveryByteInOrderAcrossBlocks) {
    TempDir d;
    const std::string text = pattern(3 * BufferedWriter::BLOCK + 12345);
    auto fd = create_new_file(d / "out");
    ASSERT_TRUE(fd) << std::strerror(fd.error());
    BufferedWriter out(fd->get());
    // Pieces of uneven sizes, some crossing a block's end, some single bytes.
    for (std::size_t at = 0, step = 1; at < text.size(); at += step, step = step * 3 % 70001 + 1) {
        const std::string_view piece = std::string_view(text).substr(at, step);
        if (piece.size() == 1) out.append(piece[0]);
        else out.append(piece);
    }
    ASSERT_TRUE(out.finish());
    ASSERT_TRUE(sync_and_close(std::move(*fd)));
    EXPECT_EQ(read_file(d / "out"), text);
}

// Once a write fails, that error is the one reported and nothing more is
// written, even where writing would succeed again.
TEST(BufferedWriter, KeepsTheFirstErrorAndWritesNothingAfterIt) {
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
    struct Sink {
        const char* what;
        int fd;
        int error;
    };
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    const OwnedFd pipe_end(ends[1]);
    const OwnedFd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (!full.valid()) GTEST_SKIP() << "no /dev/full here";
    const Sink sinks[] = {{"a pipe nobody reads", pipe_end.get(), EPIPE}, {"a full disk", full.get(), ENOSPC}};
    TempDir d;
    for (const Sink& sink : sinks) {
        SCOPED_TRACE(sink.what);
        BufferedWriter out(sink.fd);
        out.append("short");
        EXPECT_FALSE(out.failed()) << "nothing is written before a block fills";
        out.append(pattern(BufferedWriter::BLOCK));
        EXPECT_EQ(out.error, sink.error);

        // Later failures of another kind do not replace the first.
        out.fd = sink.fd == full.get() ? pipe_end.get() : full.get();
        out.append(pattern(BufferedWriter::BLOCK));
        EXPECT_EQ(out.error, sink.error);

        // Nor does a descriptor that would take the bytes get any.
        auto good = create_new_file(d / sink.what);
        ASSERT_TRUE(good);
        out.fd = good->get();
        out.append(pattern(2 * BufferedWriter::BLOCK));
        const auto finished = out.finish();
        ASSERT_FALSE(finished);
        EXPECT_EQ(finished.error(), std::strerror(sink.error));
        EXPECT_EQ(read_file(d / sink.what), "");
    }
    sigaction(SIGPIPE, &previous, nullptr);
}

TEST(CreateNewFile, WritesAWholeNewFile) {
    TempDir d;
    const std::string text = pattern(200'000);
    ASSERT_TRUE(create_new_file_synced(d / "new", text));
    EXPECT_EQ(read_file(d / "new"), text);
    struct stat st {};
    ASSERT_EQ(lstat((d / "new").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Whatever is at the path stays as it was: a file keeps its bytes, a link is
// not followed, not even to where nothing is yet.
TEST(CreateNewFile, RefusesAnythingAlreadyThere) {
    TempDir d;
    make_file(d / "kept", 3, 3);
    const std::string kept = read_file(d / "kept");
    make_symlink(d / "kept", d / "link");
    make_symlink(d / "not-yet", d / "dangling");
    make_dir(d / "folder");
    for (const char* name : {"kept", "link", "dangling", "folder"}) {
        SCOPED_TRACE(name);
        const auto made = create_new_file_synced(d / name, "replaced");
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), std::strerror(EEXIST));
        const auto fd = create_new_file(d / name);
        ASSERT_FALSE(fd);
        EXPECT_EQ(fd.error(), EEXIST);
    }
    EXPECT_EQ(read_file(d / "kept"), kept);
    EXPECT_NE(access((d / "folder").c_str(), F_OK), -1);
    EXPECT_EQ(access((d / "not-yet").c_str(), F_OK), -1);
    const auto missing = create_new_file_synced(d / "no/such/file", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::strerror(ENOENT));
}

TEST(OpenRegularFile, OpensARegularFileReadyToRead) {
    TempDir d;
    const std::string text = pattern(5000);
    ASSERT_TRUE(create_new_file_synced(d / "file", text));
    make_symlink(d / "file", d / "link");
    for (const char* name : {"file", "link"}) {
        SCOPED_TRACE(name);
        auto opened = open_regular_file(d / name, Links::Follow);
        ASSERT_TRUE(opened) << opened.error().os_error;
        EXPECT_EQ(opened->st.st_size, static_cast<off_t>(text.size()));
        EXPECT_EQ(fcntl(opened->fd.get(), F_GETFL) & O_NONBLOCK, 0);
        std::string got(text.size() + 1, '\0');
        EXPECT_EQ(read(opened->fd.get(), got.data(), got.size()), static_cast<ssize_t>(text.size()));
        got.resize(text.size());
        EXPECT_EQ(got, text);
    }
}

// A FIFO without a writer would block a plain open for good; the open gives
// up after a while so a fault fails the test instead of hanging it.
TEST(OpenRegularFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
    TempDir d;
    ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0644), 0);
    make_dir(d / "folder");
    make_file(d / "file", 10, 10);
    make_symlink(d / "file", d / "link");
    make_symlink(d / "fifo", d / "link-to-fifo");
    struct Case {
        std::string path;
        Links links;
        int os_error;
        mode_t type;
    };
    const Case cases[] = {
        {d / "fifo", Links::Follow, 0, S_IFIFO},
        {d / "link-to-fifo", Links::Follow, 0, S_IFIFO},
        {d / "folder", Links::Follow, 0, S_IFDIR},
        {"/dev/null", Links::Follow, 0, S_IFCHR},
        {d / "link", Links::Refuse, 0, S_IFLNK},
        {d / "missing", Links::Follow, ENOENT, 0},
        {d / "file/below", Links::Refuse, ENOTDIR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto pending = std::async(std::launch::async, [&] { return open_regular_file(c.path, c.links); });
        if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let a reader stuck on the FIFO go before failing.
            const OwnedFd writer(open((d / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            FAIL() << "the open blocked";
        }
        const auto opened = pending.get();
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().os_error, c.os_error);
        EXPECT_EQ(opened.error().type, c.type);
    }
}

TEST(FreeName, CounterGoesBeforeTheExtension) {
    const struct {
        const char* name;
        unsigned n;
        const char* out;
    } cases[] = {
        {"a.csv", 1, "a.csv"},
        {"a.csv", 2, "a (2).csv"},
        {"ombrel-snapshot-1.json", 9999, "ombrel-snapshot-1 (9999).json"},
        {"a.b.csv", 3, "a.b (3).csv"},
        {"README", 2, "README (2)"},
        {".hidden", 2, ".hidden (2)"},
    };
    for (const auto& c : cases) EXPECT_EQ(numbered_name(c.name, c.n), c.out) << c.name << " " << c.n;
    EXPECT_EQ(numbered_name("x.csv", FREE_NAME_TRIES).size() - std::string_view("x.csv").size(), FREE_NAME_COUNTER_BYTES);
}

// Every kind of thing at a name is passed over and left as it was: a file,
// a folder, a link to a file (never written through), a link to nowhere
// (never created at its target).
TEST(FreeName, PassesOverWhateverIsThere) {
    TempDir d;
    TempDir elsewhere;
    make_file(elsewhere / "target", 5, 5);
    const std::string target = read_file(elsewhere / "target");
    make_symlink(elsewhere / "target", d / "out.csv");
    make_symlink(elsewhere / "nowhere", d / "out (2).csv");
    make_dir(d / "out (3).csv");
    make_file(d / "out (4).csv", 2, 2);
    const auto written = create_free_file_synced(d.path, "out.csv", "new");
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, d / "out (5).csv");
    EXPECT_EQ(read_file(*written), "new");
    EXPECT_EQ(read_file(elsewhere / "target"), target);
    EXPECT_EQ(access((elsewhere / "nowhere").c_str(), F_OK), -1);
    EXPECT_EQ(read_file(d / "out (4).csv"), "xx");
    // A folder given with its slash gives the same paths.
    auto next = create_free_file(d.path + "/", "out.csv");
    ASSERT_TRUE(next) << std::strerror(next.error());
    EXPECT_EQ(next->path, d / "out (6).csv");

    const auto missing = create_free_file_synced(d / "no/such", "out.csv", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::strerror(ENOENT));
    for (const char* bad : {"", "a/b.csv", ".", ".."}) {
        const auto refused = create_free_file(d.path, bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error(), EINVAL) << bad;
    }
}

// Written past a file size limit, as on a full disk: the reason, and no
// file left that could pass for a whole one.
TEST(FreeName, FailedWriteRemovesTheFile) {
    TempDir d;
    {
        const FileSizeLimit limit(1000);
        const auto written = create_free_file_synced(d.path, "big.csv", pattern(5000));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), std::strerror(EFBIG));
    }
    EXPECT_EQ(access((d / "big.csv").c_str(), F_OK), -1);
}

// Output the user named: made new, or a pipe or device written as it is;
// nothing that exists is truncated or written through.
TEST(OutputFile, CreatesNewOrWritesToAPipeOnly) {
    TempDir d;
    TempDir elsewhere;
    make_file(elsewhere / "target", 5, 5);
    const std::string target = read_file(elsewhere / "target");
    make_file(d / "file", 4, 4);
    make_symlink(elsewhere / "target", d / "link");
    make_symlink(elsewhere / "nowhere", d / "dangling");
    make_symlink("/dev/null", d / "link-to-device");
    make_dir(d / "folder");
    ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0644), 0);
    make_symlink(d / "fifo", d / "link-to-fifo");
    const struct {
        std::string path;
        int error;  // 0: opened
        bool created;
    } cases[] = {
        {d / "new", 0, true},
        {"/dev/null", 0, false},
        {d / "fifo", 0, false},
        {d / "link-to-fifo", 0, false},
        {d / "file", EEXIST, false},
        {d / "link", EEXIST, false},
        {d / "dangling", EEXIST, false},
        {d / "link-to-device", EEXIST, false},
        {d / "folder", EEXIST, false},
        {d / "no/such", ENOENT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(output_taken(c.path), c.error == EEXIST);
        // A FIFO's open waits for a reader: one is there first.
        const bool fifo = c.path.find("fifo") != std::string::npos;
        const OwnedFd reader(fifo ? open((d / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);
        auto opened = open_output_file(c.path);
        if (c.error != 0) {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error(), c.error);
            continue;
        }
        ASSERT_TRUE(opened) << std::strerror(opened.error());
        EXPECT_EQ(opened->created, c.created);
        ASSERT_TRUE(write_all(opened->fd.get(), "row\n"));
        if (fifo) {
            char got[8] = {};
            EXPECT_EQ(read(reader.get(), got, sizeof got), 4);
            EXPECT_EQ(std::string(got), "row\n");
        }
    }
    EXPECT_EQ(read_file(d / "new"), "row\n");
    EXPECT_EQ(read_file(d / "file"), std::string(4, 'x'));
    EXPECT_EQ(read_file(elsewhere / "target"), target);
    EXPECT_EQ(access((elsewhere / "nowhere").c_str(), F_OK), -1);
}

}  // namespace
