/*
 * Tests the scan driver from raw input text to a finished result: path normalization, the I/O
 * thread setting, drive-root checks and the choice of scan source for each engine, then whole
 * scans through choose_source and run_scan on temporary trees. The scan helper turns run_scan's
 * empty optional, which means a cancel, into an error, so each test checks one expected value.
 * Cancels go through the shared JobProgress, either from another thread that polls done or from
 * the on_folder_read hook inside the walk. The keep_partial flag decides whether a stop yields
 * nothing or a marked partial tree.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "scanner/scan_driver.h"
#include "temp_tree.h"

namespace {

using namespace std::chrono_literals;

// Each case feeds normalize_scan_path one raw input. White space is trimmed at both ends,
// including multi-byte Unicode spaces. A bare two-character drive form gains a trailing backslash.
// Any longer form, including "c:x", comes back exactly as given once trimmed. An input of only
// spaces becomes empty.
TEST(ScanDriver, NormalizesPaths) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"c:", "C:\\"},
        {"  c:/ ", "C:\\"},
        {"C:\\", "C:\\"},
        {"\t\xE3\x80\x80" "d:\xC2\xA0", "D:\\"},  // tab, ideographic and no-break spaces
        {"1:", "1:\\"},                            // any first byte, upper-cased only if a-z
        {"c:\\Users", "c:\\Users"},                // a folder keeps its own form
        {"c:x", "c:x"},
        {" /home/user/ ", "/home/user/"},
        {"/tmp/\xE2\x80\x83", "/tmp/"},  // em space
        {"/tmp/\xFF", "/tmp/\xFF"},      // invalid bytes are not white space
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_scan_path(c.in), c.out) << c.in;
}

// Only plain decimal digits are accepted, and leading zeros are allowed ("064" reads as 64). 0 is
// kept as its own value, and 256 is the largest value accepted because it equals MAX_IO_THREADS. A
// sign, white space, hex, an exponent, trailing text or an empty string gives nullopt.
TEST(ScanDriver, IoThreadsSetting) {
    EXPECT_EQ(parse_io_threads("0"), 0u);  // automatic
    EXPECT_EQ(parse_io_threads("1"), 1u);
    EXPECT_EQ(parse_io_threads("064"), 64u);
    EXPECT_EQ(parse_io_threads("256"), MAX_IO_THREADS);
    for (const char* bad : {"", "257", "999", "1000", "-1", "+4", " 4", "4 ", "4x", "x", "0x10", "1e2"})
        EXPECT_EQ(parse_io_threads(bad), std::nullopt) << bad;
}

// Unlike normalization, a drive root needs a letter, so "1:" is refused even though
// normalize_scan_path gives it a backslash. A drive followed by a folder is refused, and so is the
// POSIX root.
TEST(ScanDriver, DriveRoots) {
    EXPECT_TRUE(is_drive_root("c:"));
    EXPECT_TRUE(is_drive_root(" Z:/ "));
    EXPECT_TRUE(is_drive_root("C:\\"));
    EXPECT_FALSE(is_drive_root("C:\\Users"));
    EXPECT_FALSE(is_drive_root("1:"));
    EXPECT_FALSE(is_drive_root("/"));
}

// A tree big enough that a scan is still running when the test acts on it.
void build_wide_tree(const TempDir& d, int folders, int files_each) {
    for (int i = 0; i < folders; ++i) {
        const std::string f = d / ("d" + std::to_string(i));
        make_dir(f);
        for (int k = 0; k < files_each; ++k) make_file(f + "/f" + std::to_string(k), 1);
    }
}

// Runs one synchronous scan with a fresh JobProgress that nobody cancels. An empty optional from
// run_scan can only mean a cancel, and it becomes an error string so that callers always get a
// ScanResult.
ScanResult scan(const std::string& path, ScanEngine engine = ScanEngine::Auto) {
    JobProgress progress;
    ScanOptions options;
    options.engine = engine;
    std::optional<ScanResult> r = run_scan(choose_source(path, options), options, progress);
    if (!r) return std::unexpected(std::string("cancelled"));
    return std::move(*r);
}

TEST(ScanDriver, ScanDeliversAFinishedTree) {
    TempDir d;
    build_wide_tree(d, 3, 4);
    // The padded path checks that choose_source trims it. The scan below gets the same padded
    // text, so the root's name shows which form reached the scanning thread.
    const ScanSource source = choose_source(" " + d.path + " ", {});
    EXPECT_EQ(source.path, d.path);
    ScanResult r = scan(" " + d.path + " ");
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->used_mft);
    EXPECT_FALSE(r->mft_denied);
    EXPECT_TRUE(r->paths_on_disk);
    EXPECT_GT(r->elapsed, 0.0);
    EXPECT_EQ(r->tree.name(0), d.path);  // the normalized text, as the thread got it
    // Three folders of four 1-byte files give 12 files and 12 bytes rolled up at the root.
    EXPECT_EQ(r->tree.files[0], 12u);
    EXPECT_EQ(r->tree.size[0], 12u);
    EXPECT_EQ(r->index.children_of(0).size(), 3u);
    // Trimmed: no more than a page of spare room in each of the ten arrays.
    EXPECT_LE(r->tree.memory_bytes(), 39u * r->tree.node_count() + r->tree.names.size() + 10 * 4096);
}

// The full tree is 1 root, 2000 folders and 4000 files, 6001 nodes in all, so done staying under
// 6000 means the walk stopped before reading everything. keep_partial is left unset, so a
// cancelled job must close its receiver without sending a value.
TEST(ScanDriver, CancelledMidWalkSendsNothing) {
    TempDir d;
    build_wide_tree(d, 2000, 2);
    Job<ScanResult> job = start_job<ScanResult>(d.path, [path = d.path](JobProgress& progress) {
        return run_scan(choose_source(path, {}), {}, progress);
    });
    while (job.progress->done == 0) std::this_thread::yield();
    // Set only once done is nonzero, so the cancel lands while the walk is under way, not before
    // it starts.
    job.progress->cancel = true;
    job.receiver.wait();
    std::optional<ScanResult> got;
    EXPECT_EQ(job.receiver.try_receive(got), PollState::Closed);
    EXPECT_FALSE(got.has_value());
    EXPECT_LT(job.progress->done.load(), 6000u) << "the walk should stop early";
}

// Stop with what was read kept: a finished tree of what was read, marked
// stopped, its totals rolled up and its unread folders flagged; stopped
// before anything was read, the root alone, flagged. A stop that comes after
// the last folder leaves the scan whole.
TEST(ScanDriver, StoppedScanKeepsWhatItRead) {
    TempDir d;
    build_wide_tree(d, 40, 3);
    ScanOptions options;
    options.engine = ScanEngine::Walk;
    // A single I/O thread reads folders one at a time, so the plain int counter in the hook is
    // enough and exactly five reads happen before the stop.
    options.io_threads = 1;
    JobProgress progress;
    progress.keep_partial = true;
    int read = 0;
    // The hook runs after each folder read. Setting cancel on the fifth read stops the walk with
    // the root and four folders read.
    options.on_folder_read = [&] {
        if (++read == 5) progress.cancel = true;
    };
    std::optional<ScanResult> r = run_scan(choose_source(d.path, options), options, progress);
    ASSERT_TRUE(r && *r);
    const ScanOutcome& o = **r;
    EXPECT_TRUE(o.stopped);
    std::uint32_t unread = 0, files = 0;
    for (NodeId i = 1; i < o.tree.node_count(); ++i) {
        if (o.tree.flags[i] & NODE_NOT_READ) {
            ++unread;
            EXPECT_TRUE(o.tree.flags[i] & NODE_UNREADABLE);
            EXPECT_TRUE(o.index.children_of(i).empty());
        }
        files += !o.tree.is_dir(i);
    }
    EXPECT_EQ(unread, 40u - 4u);  // the root and four folders were read
    // Counting files node by node must match the rolled-up root total, so unread folders add no
    // files of their own.
    EXPECT_EQ(o.tree.files[0], files);
    // Four read folders of three 1-byte files give 12 bytes.
    EXPECT_EQ(o.tree.size[0], 4u * 3u);
    EXPECT_FALSE(o.tree.flags[0] & NODE_NOT_READ);

    // With cancel already set, the scan stops before the root is read. The tree is the root alone,
    // flagged as a folder that is unreadable and not read.
    JobProgress before;
    before.keep_partial = true;
    before.cancel = true;
    r = run_scan(choose_source(d.path, options), ScanOptions{.engine = ScanEngine::Walk}, before);
    ASSERT_TRUE(r && *r);
    EXPECT_TRUE((*r)->stopped);
    EXPECT_EQ((*r)->tree.node_count(), 1u);
    EXPECT_EQ((*r)->tree.flags[0], NODE_DIR | NODE_UNREADABLE | NODE_NOT_READ);

    JobProgress late;
    late.keep_partial = true;
    ScanOptions counted{.engine = ScanEngine::Walk};
    // counted leaves io_threads at its default, so the hook may run on several threads at once,
    // and the counter must be atomic.
    std::atomic<int> all{0};  // counted on several workers
    counted.on_folder_read = [&] {
        // 41 reads are the root plus all 40 folders. A cancel this late leaves nothing unread, so
        // the result is not marked stopped and holds all 40 × 3 = 120 files.
        if (++all == 41) late.cancel = true;
    };
    r = run_scan(choose_source(d.path, counted), counted, late);
    ASSERT_TRUE(r && *r);
    EXPECT_FALSE((*r)->stopped);
    EXPECT_EQ((*r)->tree.files[0], 120u);
}

// In these cases Walk gives a Folder source with no volume, and Auto or Mft gives a Volume source
// named by the path. Of these, only Auto may fall back to a walk when the volume cannot be read.
// paths_on_disk is false for a path that does not exist and for a drive, whose volume becomes a
// device path. The root name is always the normalized input.
TEST(ScanDriver, SourcesByEngine) {
    const struct {
        const char* path;
        ScanEngine engine;
        SourceKind kind;
        const char* volume;
        bool walk_if_unreadable;
        bool paths_on_disk;
    } cases[] = {
        {"/tmp", ScanEngine::Walk, SourceKind::Folder, "", false, true},
        {"/tmp", ScanEngine::Auto, SourceKind::Volume, "/tmp", true, true},
        {"/tmp", ScanEngine::Mft, SourceKind::Volume, "/tmp", false, true},
        {"/no/such/image", ScanEngine::Mft, SourceKind::Volume, "/no/such/image", false, false},
        {" c: ", ScanEngine::Auto, SourceKind::Volume, "\\\\.\\C:", true, false},
    };
    for (const auto& c : cases) {
        ScanOptions options;
        options.engine = c.engine;
        const ScanSource s = choose_source(c.path, options);
        EXPECT_EQ(s.kind, c.kind) << c.path;
        EXPECT_EQ(s.volume, c.volume) << c.path;
        EXPECT_EQ(s.walk_if_unreadable, c.walk_if_unreadable) << c.path;
        EXPECT_EQ(s.paths_on_disk, c.paths_on_disk) << c.path;
        EXPECT_EQ(s.root_name, normalize_scan_path(c.path)) << c.path;
    }
}

// Auto and Walk both end in a walk of a plain temporary folder, so used_mft is false. Forcing Mft
// on that folder fails with an error instead of falling back.
TEST(ScanDriver, EngineChoice) {
    TempDir d;
    build_wide_tree(d, 2, 2);
    for (const ScanEngine engine : {ScanEngine::Auto, ScanEngine::Walk}) {
        const ScanResult r = scan(d.path, engine);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->tree.files[0], 4u);
        EXPECT_FALSE(r->used_mft);
        EXPECT_TRUE(r->paths_on_disk);
    }
    const ScanResult r = scan(d.path, ScanEngine::Mft);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "not an NTFS volume");
}

}  // namespace
