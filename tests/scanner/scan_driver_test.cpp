#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "scanner/scan_driver.h"
#include "temp_tree.h"

namespace {

using namespace std::chrono_literals;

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

TEST(ScanDriver, IoThreadsSetting) {
    EXPECT_EQ(parse_io_threads("0"), 0u);  // automatic
    EXPECT_EQ(parse_io_threads("1"), 1u);
    EXPECT_EQ(parse_io_threads("064"), 64u);
    EXPECT_EQ(parse_io_threads("256"), MAX_IO_THREADS);
    for (const char* bad : {"", "257", "999", "1000", "-1", "+4", " 4", "4 ", "4x", "x", "0x10", "1e2"})
        EXPECT_EQ(parse_io_threads(bad), std::nullopt) << bad;
}

TEST(ScanDriver, DriveRoots) {
    EXPECT_TRUE(is_drive_root("c:"));
    EXPECT_TRUE(is_drive_root(" Z:/ "));
    EXPECT_TRUE(is_drive_root("C:\\"));
    EXPECT_FALSE(is_drive_root("C:\\Users"));
    EXPECT_FALSE(is_drive_root("1:"));
    EXPECT_FALSE(is_drive_root("/"));
}

// Polls like the UI does until the job of `key` has ended.
ScanResult wait_for(ScanJobs& jobs, const std::string& key) {
    for (;;) {
        for (auto& f : poll_scan_jobs(jobs)) {
            if (f.path == key) return std::move(f.result);
        }
        if (!jobs.contains(key)) {
            ADD_FAILURE() << key << " ended without a result";
            return std::unexpected(std::string("no result"));
        }
        std::this_thread::sleep_for(5ms);
    }
}

const auto no_results = [](const std::string&) { return false; };

// A tree big enough that a scan is still running when the test acts on it.
void build_wide_tree(const TempDir& d, int folders, int files_each) {
    for (int i = 0; i < folders; ++i) {
        const std::string f = d / ("d" + std::to_string(i));
        make_dir(f);
        for (int k = 0; k < files_each; ++k) make_file(f + "/f" + std::to_string(k), 1);
    }
}

TEST(ScanDriver, ScanDeliversAFinishedTree) {
    TempDir d;
    build_wide_tree(d, 3, 4);
    ScanJobs jobs;
    const std::string key = start_scan(jobs, " " + d.path + " ", true, no_results);
    EXPECT_EQ(key, d.path);
    ASSERT_TRUE(jobs.contains(key));
    ScanResult r = wait_for(jobs, key);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->used_mft);
    EXPECT_FALSE(r->mft_denied);
    EXPECT_GT(r->elapsed, 0.0);
    EXPECT_EQ(r->tree.name(0), d.path);  // the normalized text, as the thread got it
    EXPECT_EQ(r->tree.files[0], 12u);
    EXPECT_EQ(r->tree.size[0], 12u);
    EXPECT_EQ(r->index.children_of(0).size(), 3u);
    // Trimmed: no more than a page of spare room in each of the ten arrays.
    EXPECT_LE(r->tree.memory_bytes(), 39u * r->tree.node_count() + r->tree.names.size() + 10 * 4096);
    EXPECT_TRUE(jobs.empty());
}

TEST(ScanDriver, WithoutForceAnExistingResultOrRunningScanStartsNothing) {
    TempDir d;
    build_wide_tree(d, 200, 20);
    ScanJobs jobs;
    start_scan(jobs, d.path, false, [&](const std::string& k) { return k == d.path; });
    EXPECT_TRUE(jobs.empty());

    start_scan(jobs, d.path, false, no_results);
    ASSERT_EQ(jobs.size(), 1u);
    const auto first = jobs.at(d.path).progress;
    start_scan(jobs, d.path, false, no_results);
    EXPECT_EQ(jobs.at(d.path).progress, first);
    EXPECT_FALSE(first->cancel);
    EXPECT_TRUE(wait_for(jobs, d.path).has_value());
}

TEST(ScanDriver, ForcedRescanCancelsTheRunningScan) {
    TempDir d;
    build_wide_tree(d, 200, 20);
    ScanJobs jobs;
    start_scan(jobs, d.path, true, no_results);
    const auto first = jobs.at(d.path).progress;
    start_scan(jobs, d.path, true, no_results);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(first->cancel);
    EXPECT_NE(jobs.at(d.path).progress, first);
    const ScanResult r = wait_for(jobs, d.path);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->tree.files[0], 4000u);
}

TEST(ScanDriver, CancelledMidWalkSendsNothing) {
    TempDir d;
    build_wide_tree(d, 2000, 2);
    ScanJobs jobs;
    start_scan(jobs, d.path, true, no_results);
    ScanJob job = std::move(jobs.at(d.path));
    jobs.clear();
    while (job.progress->done == 0) std::this_thread::yield();
    job.progress->cancel = true;
    job.receiver.wait();
    std::optional<ScanResult> got;
    EXPECT_EQ(job.receiver.try_receive(got), PollState::Closed);
    EXPECT_FALSE(got.has_value());
    EXPECT_LT(job.progress->done.load(), 6000u) << "the walk should stop early";
}

TEST(ScanDriver, TwoScansAtOnce) {
    TempDir a, b;
    build_wide_tree(a, 50, 10);
    build_wide_tree(b, 30, 3);
    ScanJobs jobs;
    start_scan(jobs, a.path, true, no_results);
    start_scan(jobs, b.path, true, no_results);
    EXPECT_EQ(jobs.size(), 2u);
    std::map<std::string, ScanResult> results;
    while (!jobs.empty()) {
        for (auto& f : poll_scan_jobs(jobs)) results.emplace(f.path, std::move(f.result));
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(results.size(), 2u);
    ASSERT_TRUE(results.at(a.path) && results.at(b.path));
    EXPECT_EQ(results.at(a.path)->tree.files[0], 500u);
    EXPECT_EQ(results.at(b.path)->tree.files[0], 90u);
}

TEST(ScanDriver, EngineChoice) {
    TempDir d;
    build_wide_tree(d, 2, 2);
    for (const ScanEngine engine : {ScanEngine::Auto, ScanEngine::Walk}) {
        ScanJobs jobs;
        start_scan(jobs, d.path, true, no_results, engine);
        const ScanResult r = wait_for(jobs, d.path);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->tree.files[0], 4u);
        EXPECT_FALSE(r->used_mft);
    }
    ScanJobs jobs;
    start_scan(jobs, d.path, true, no_results, ScanEngine::Mft);
    const ScanResult r = wait_for(jobs, d.path);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "not an NTFS volume");
}

}  // namespace
