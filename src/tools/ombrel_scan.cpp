// ombrel-scan: the scan engine without a window. Scans one path with the same
// driver as the program, prints the summary line and optionally every node.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <expected>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "insights/change_overlay.h"
#include "insights/duplicates.h"
#include "insights/folder_csv.h"
#include "insights/scan_file_writer.h"
#include "insights/parquet_table.h"
#include "insights/snapshot.h"
#include "model/file_lists.h"
#include "model/name_search.h"
#include "model/tree_walk.h"
#include "platform/canonical_path.h"
#include "platform/fd.h"
#include "platform/stream_out.h"
#include "scanner/scan_driver.h"
#include "scanner/scan_file_reader.h"
#include "text/format.h"
#include "text/tsv.h"
#include "text/messages.h"

namespace {

std::atomic<bool> interrupted{false};
// The scan or analysis running, if any: Ctrl+C stops it too.
std::atomic<JobProgress*> running_job{nullptr};

extern "C" void on_interrupt(int) {
    interrupted = true;
    if (JobProgress* job = running_job.load()) job->cancel = true;
}

constexpr const char* USAGE =
    "usage: ombrel-scan [--engine auto|walk|mft] [--io-threads N] [--tsv FILE] [--timings]\n"
    "                   [--duplicates] [--save-snapshot FILE]\n"
    "                   [--compare FILE [--by-folder [--depth N]]]\n"
    "                   [--export-csv DIR [--folders-only]] [--export-scan FILE]\n"
    "                   [--export-table FILE [--table-compression zstd|none]]\n"
    "                   [--largest [N]]\n"
    "                   [--search PATTERN [--exact]] [--types]\n"
    "                   [--exclude PATTERN]... [--exclude-from FILE]... [--exclude-caches] [--cross-mounts]\n"
    "                   [--keep-partial] PATH\n"
    "       ombrel-scan --open FILE [the same outputs]\n"
    "  --open FILE  read a scan saved in the ncdu export format (ncdu -o, gdu -o; plain,\n"
    "             gzip or zstd; - for standard input) instead of scanning a PATH\n"
    "  --engine   auto (default): read the MFT of an NTFS volume, else walk the folders;\n"
    "             walk: always walk; mft: read the MFT or fail\n"
    "  --io-threads N  read at most N folders at once (1 to 256; 1 suits a spinning\n"
    "             disk); 0 (default) lets the walk use up to 32 while it waits on the disk\n"
    "  --tsv      write every node into a new FILE (- for standard output), one per\n"
    "             line: path, type (d/f/l), size, allocated, files, folders, modified, flags\n"
    "  --timings  print the time spent after the listing on stderr\n"
    "  --duplicates          list files with identical contents, one group per block\n"
    "  --save-snapshot FILE  save every file's size and time to a new JSON file\n"
    "  --compare FILE        compare the scan with a saved snapshot or a scan file\n"
    "                        (plain, .gz or .zst): change, before, after, delta, path\n"
    "  --by-folder           with --compare: one line per changed folder down to\n"
    "                        --depth N (3; the scanned folder is 0): net change,\n"
    "                        bytes added, bytes removed, files added, removed,\n"
    "                        modified, path; largest change first\n"
    "  --export-csv DIR      write the folder CSV export of the whole scan into DIR, under\n"
    "                        a free name, and print its path; --folders-only leaves the\n"
    "                        files out\n"
    "  --export-scan FILE    write the scan as a new scan file in ncdu's JSON export\n"
    "                        format (1.2), which ncdu -f and gdu -f open; gzip for a\n"
    "                        name ending in .gz, zstd for .zst; - for standard output\n"
    "  --export-table FILE   write every entry as a row of a new Parquet file (host,\n"
    "                        scan_time, path, parent_path, name, extension, size,\n"
    "                        allocated, mtime, uid, gid, is_folder, hardlink_group);\n"
    "                        --table-compression zstd (default) or none\n"
    "  --largest [N]         the N (1,000) largest files: size, path\n"
    "  --search PATTERN      the items whose names match (substring, or * and ?\n"
    "                        wildcards; --exact: the whole name): size, path\n"
    "  --types               per file type: extension, bytes, files, share\n"
    "  --exclude PATTERN     leave out what matches (repeatable): * and ? within a name,\n"
    "                        ** any number of names, a leading / anchors at PATH, a\n"
    "                        trailing / matches folders only; without an inner / the\n"
    "                        pattern matches a name at any depth\n"
    "  --exclude-from FILE   the patterns of FILE, one a line; # starts a comment line\n"
    "  --exclude-caches      leave out folders holding a valid CACHEDIR.TAG\n"
    "  --cross-mounts        enter the file systems mounted inside PATH (never kernel or pseudo ones)\n"
    "  --keep-partial        on Ctrl+C, still write --tsv and --export-scan with what the scan\n"
    "                        had read, folders not read flagged 2 and 64 (read_error); the\n"
    "                        other outputs are not written; the exit status stays 130\n";

struct Options {
    ScanOptions scan;
    std::string tsv;
    std::string path;
    bool timings = false;
    bool duplicates = false;
    std::string save_snapshot;
    std::string compare;
    bool by_folder = false;
    std::uint32_t depth = 3;
    std::string export_dir;
    bool folders_only = false;
    std::string export_scan;
    std::string export_table;
    TableCompression table_compression = TableCompression::Zstd;
    bool table_compression_given = false;
    // When the scan started: every row of the table carries it.
    std::int64_t scan_time = 0;
    std::optional<std::size_t> largest;
    std::optional<std::string> search;
    bool exact = false;
    bool types = false;
    std::vector<std::string> exclude_patterns;
    std::vector<std::string> exclude_files;
    std::string open_file;
    // An option that only a scan uses, meaningless with --open.
    bool scan_option = false;
    // Ctrl+C keeps what the scan had read for --tsv and --export-scan.
    bool keep_partial = false;
};

bool parse_args(int argc, char** argv, Options& opt) {
    bool have_path = false;
    bool opening = false;
    for (int i = 1; i < argc; ++i) opening = opening || std::string_view(argv[i]) == "--open";
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // The value of an option naming a file or folder. An empty one is
        // refused as a missing one is: taken for "not asked", it would end
        // in success with nothing written.
        const auto path_value = [&](std::string& into) {
            into = argv[++i];
            if (into.empty()) std::fprintf(stderr, "ombrel-scan: %s needs a path, not an empty one\n", argv[i - 1]);
            return !into.empty();
        };
        if (a == "--engine" && i + 1 < argc) {
            const std::string_view e = argv[++i];
            opt.scan_option = true;
            if (e == "auto") opt.scan.engine = ScanEngine::Auto;
            else if (e == "walk") opt.scan.engine = ScanEngine::Walk;
            else if (e == "mft") opt.scan.engine = ScanEngine::Mft;
            else return false;
        } else if (a == "--io-threads" && i + 1 < argc) {
            opt.scan_option = true;
            const auto n = parse_io_threads(argv[++i]);
            if (!n) return false;
            opt.scan.io_threads = *n;
        } else if (a == "--tsv" && i + 1 < argc) {
            if (!path_value(opt.tsv)) return false;
        } else if (a == "--timings") {
            opt.timings = true;
        } else if (a == "--duplicates") {
            opt.duplicates = true;
        } else if (a == "--save-snapshot" && i + 1 < argc) {
            if (!path_value(opt.save_snapshot)) return false;
        } else if (a == "--export-csv" && i + 1 < argc) {
            if (!path_value(opt.export_dir)) return false;
        } else if (a == "--export-scan" && i + 1 < argc) {
            if (!path_value(opt.export_scan)) return false;
        } else if (a == "--export-table" && i + 1 < argc) {
            if (!path_value(opt.export_table)) return false;
        } else if (a == "--table-compression" && i + 1 < argc) {
            const auto c = parse_table_compression(argv[++i]);
            if (!c) return false;
            opt.table_compression = *c;
            opt.table_compression_given = true;
        } else if (a == "--largest") {
            opt.largest = LARGEST_LIMIT;
            // A count only when a path still follows it (none does with --open).
            const std::string_view next = i + 2 < argc || (opening && i + 1 < argc) ? argv[i + 1] : "";
            if (!next.empty() && next.size() < 10 && next.find_first_not_of("0123456789") == std::string_view::npos) {
                opt.largest = std::stoul(std::string(next));
                ++i;
            }
        } else if (a == "--search" && i + 1 < argc) {
            opt.search = argv[++i];
        } else if (a == "--exact") {
            opt.exact = true;
        } else if (a == "--types") {
            opt.types = true;
        } else if (a == "--exclude" && i + 1 < argc) {
            opt.exclude_patterns.emplace_back(argv[++i]);
            opt.scan_option = true;
        } else if (a == "--exclude-from" && i + 1 < argc) {
            opt.exclude_files.emplace_back(argv[++i]);
            opt.scan_option = true;
        } else if (a == "--exclude-caches") {
            opt.scan.exclude_caches = true;
            opt.scan_option = true;
        } else if (a == "--cross-mounts") {
            opt.scan.cross_mounts = true;
            opt.scan_option = true;
        } else if (a == "--keep-partial") {
            opt.keep_partial = true;
            opt.scan_option = true;
        } else if (a == "--open" && i + 1 < argc) {
            if (!opt.open_file.empty()) return false;
            opt.open_file = argv[++i];
            if (opt.open_file.empty()) return false;
        } else if (a == "--folders-only") {
            opt.folders_only = true;
        } else if (a == "--compare" && i + 1 < argc) {
            if (!path_value(opt.compare)) return false;
        } else if (a == "--by-folder") {
            opt.by_folder = true;
        } else if (a == "--depth" && i + 1 < argc) {
            const std::string_view d = argv[++i];
            const auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), opt.depth);
            if (ec != std::errc() || end != d.data() + d.size()) return false;
        } else if (a == "--") {
            if (i + 2 != argc || have_path) return false;
            opt.path = argv[++i];
            have_path = true;
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else {
            if (have_path) return false;
            opt.path = std::string(a);
            have_path = true;
        }
    }
    // The folder report and its depth only go with a comparison.
    if (opt.compare.empty() && (opt.by_folder || opt.depth != 3)) return false;
    // Two whole outputs on standard output would run into each other.
    if (opt.tsv == "-" && opt.export_scan == "-") return false;
    // A scan file stands in for the scan: no PATH, no option of a scan.
    if (!opt.open_file.empty()) return !have_path && !opt.scan_option;
    if (opt.export_table.empty() && opt.table_compression_given) return false;
    return have_path;
}

// Pre-order, children in index order (largest first), one line per node.
void write_tsv(const ScanOutcome& outcome, BufferedWriter& out) {
    const FileTree& tree = outcome.tree;
    if (tree.node_count() == 0) return;
    std::string root;
    append_tsv_escaped(root, tree.name(0));
    const auto escaped = [](std::string& path, std::string_view name) { append_tsv_escaped(path, name); };
    walk_live(tree, 0, std::move(root), IndexOrder{outcome.index}, escaped,
              [&](NodeId n, std::uint32_t, std::string_view path) {
                  const std::uint8_t flags = tree.flags[n];
                  const char type = (flags & NODE_DIR) ? 'd' : (flags & NODE_HARDLINK) ? 'l' : 'f';
                  char fields[160];
                  std::snprintf(fields, sizeof fields, "\t%c\t%llu\t%llu\t%u\t%u\t%u\t%u\n", type,
                                static_cast<unsigned long long>(tree.size[n]),
                                static_cast<unsigned long long>(tree.allocated[n]), tree.files[n], tree.folders[n],
                                tree.modified[n], flags);
                  out.append(path);
                  out.append(fields);
                  return !out.failed();
              });
}

// Runs the search on a worker so the terminal can show the bytes read; Ctrl+C
// stops it and the groups found so far are still printed.
int print_duplicates(const FileTree& tree, bool live, bool timings, BufferedWriter& out) {
    JobProgress progress;
    running_job = &progress;
    if (interrupted) progress.cancel = true;
    std::atomic<bool> finished{false};
    DuplicateReport report;
    std::thread worker([&] {
        report = run_duplicate_search(tree, progress);
        finished = true;
    });
    const auto started = std::chrono::steady_clock::now();
    while (!finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (live && !finished) {
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            std::fprintf(stderr, "\r\033[KFinding duplicates… read %s, %.0f s", format_size(progress.bytes).c_str(), s);
            std::fflush(stderr);
        }
    }
    worker.join();
    running_job = nullptr;
    if (live) std::fputs("\r\033[K", stderr);
    std::string line;
    for (std::size_t g = 0; g < report.groups.size(); ++g) {
        if (g > 0) out.append("\n");
        for (const NodeId n : report.groups[g].nodes) {
            line.clear();
            append_tsv_escaped(line, tree.path_of(n));
            line += '\n';
            out.append(line);
        }
    }
    if (timings) {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "duplicates %.3f s, hashing %.3f s for %llu bytes\n", s, report.hash_seconds,
                     static_cast<unsigned long long>(progress.bytes.load()));
    }
    out.append("groups: " + std::to_string(report.groups.size()) + ", skipped: " + std::to_string(report.skipped) +
              ", hard links skipped: " + std::to_string(report.hard_links_skipped) +
              (report.cancelled ? ", cancelled\n" : "\n"));
    return report.cancelled ? 130 : 0;
}

void show_progress(const Job<ScanResult>& job, bool file) {
    const JobProgress& p = *job.progress;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - job.started).count();
    const std::uint64_t total = p.total;
    const std::string seconds = std::to_string(static_cast<long long>(s));
    const std::string line =
        file         ? trn("讀取掃描檔中… {0} 個項目，{1}，{2} 秒", {p.done.load(), format_size(p.bytes), seconds})
        : total != 0 ? trn("讀取 MFT… {0} / {1} 筆記錄，{2} 秒", {p.done.load(), total, seconds})
                     : trn("掃描中（目錄走訪）… {0} 個項目，{1}，{2} 秒", {p.done.load(), format_size(p.bytes), seconds});
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
}

void catch_interrupts() {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Past a file size limit a write fails (EFBIG) instead of killing the
    // tool, so the cut-off file is removed and the reason told.
    signal(SIGXFSZ, SIG_IGN);
}

// Runs the scan as a job, its progress shown on a terminal; Ctrl+C cancels it.
// Nothing when it was cancelled, unless `keep_partial`: then what it had read,
// stopped.
std::optional<ScanResult> scan_with_progress(const ScanSource& source, const ScanOptions& options, bool live,
                                             bool keep_partial) {
    std::optional<Job<ScanResult>> job = start_job<ScanResult>(
        source.path, [source, options](JobProgress& progress) { return run_scan(source, options, progress); });
    // Ctrl+C stops the scan at once, from the signal handler; the progress
    // is held here until the handler no longer sees it.
    const std::shared_ptr<JobProgress> progress = job->progress;
    progress->keep_partial = keep_partial;
    running_job = progress.get();
    if (interrupted) progress->cancel = true;
    std::optional<ScanResult> finished;
    bool cancelling = false;
    while (!finished && job) {
        if (interrupted && !cancelling) {
            progress->cancel = true;
            cancelling = true;
        }
        if (live && !cancelling) show_progress(*job, source.kind == SourceKind::ScanFile);
        std::this_thread::sleep_for(std::chrono::milliseconds(live ? 100 : 20));
        finished = take_result(job);
    }
    running_job = nullptr;
    if (live) std::fputs("\r\033[K", stderr);
    return finished;
}

// Says why a scan left nothing to report: the exit status, or 0 when there is
// a tree.
int scan_failure(const ScanResult& result, const std::string& key) {
    if (!result) {
        std::fprintf(stderr, "ombrel-scan: %s: %s\n", key.c_str(), result.error().c_str());
        return 1;
    }
    const FileTree& tree = result->tree;
    if (tree.node_count() == 0) {
        // Only an NTFS volume whose root folder record is free gives no nodes at all.
        std::fprintf(stderr, "ombrel-scan: %s: the volume has no root folder\n", key.c_str());
        return 1;
    }
    if (tree.flags[0] & NODE_UNREADABLE && tree.node_count() == 1 && result->from_file.file.empty() && !result->stopped) {
        struct stat st;
        const char* why = stat(key.c_str(), &st) != 0 ? std::strerror(errno)
                          : !S_ISDIR(st.st_mode)      ? "not a folder"
                                                      : "cannot be read";
        std::fprintf(stderr, "ombrel-scan: %s: %s\n", key.c_str(), why);
        return 1;
    }
    return 0;
}

// The summary line, then the warnings and timings about the scan itself.
void print_summary(const ScanOutcome& outcome, const Options& opt, BufferedWriter& out) {
    const FileTree& tree = outcome.tree;
    const std::string elapsed = format_decimal(outcome.elapsed, 2);
    std::string summary =
        trn("{0}：{1}，{2} 個檔案，掃描 {3} 秒（{4}），記憶體 {5}",
            {tree.name(0), format_size(tree.size[0]), tree.files[0], elapsed,
             outcome.used_mft          ? std::string_view("MFT")
             : !opt.open_file.empty() ? tr("掃描檔案")
                                      : tr("目錄走訪"),
             format_size(tree.memory_bytes())});
    // A tree short of some folders' contents must not read as a complete one.
    if (outcome.unreadable_folders != 0)
        summary += trf("；無法讀取的資料夾：{}", {format_count(outcome.unreadable_folders)});
    // With rows on standard output the summary goes to stderr, so the rows
    // can be piped on as they are.
    const bool rows_on_stdout = opt.tsv == "-" || opt.export_scan == "-" || opt.duplicates || !opt.compare.empty() || opt.largest ||
                                opt.search || opt.types;
    if (rows_on_stdout) std::fprintf(stderr, "%s\n", summary.c_str());
    else out.append(summary + "\n");
    if (outcome.mft_denied)
        std::fprintf(stderr, "ombrel-scan: %s\n", std::string(tr("直接讀 MFT 需要系統管理員權限")).c_str());
    if (tree.limit_reached)
        std::fprintf(stderr,
                     "ombrel-scan: warning: the tree is full (%s items or 4 GiB of names); "
                     "folders flagged unreadable (2) are incomplete\n",
                     format_count(tree.max_nodes).c_str());
    if (opt.timings)
        std::fprintf(stderr, "listing %.3f s, finishing %.3f s, %s nodes, %s name bytes\n", outcome.elapsed,
                     outcome.finish_seconds, format_count(tree.node_count()).c_str(),
                     format_count(tree.names.size()).c_str());
}

// A write that failed: its message, and the exit status it decides.
int write_failed(const std::string& where, int error) {
    std::fprintf(stderr, "ombrel-scan: %s: %s\n", where.c_str(), std::strerror(error));
    return 1;
}

// Every node into the file at `tsv_path`, or onto standard output for "-".
// A file is created new (or is a pipe or a device); one created here that
// could not be written whole is removed.
int write_tsv_output(const ScanOutcome& outcome, const std::string& tsv_path, BufferedWriter& out) {
    const bool to_stdout = tsv_path == "-";
    OutputFile file;
    if (!to_stdout) {
        auto opened = open_output_file(tsv_path);
        if (!opened) return write_failed(tsv_path, opened.error());
        file = std::move(*opened);
    }
    BufferedWriter to_file(file.fd.get());
    BufferedWriter& tsv = to_stdout ? out : to_file;
    write_tsv(outcome, tsv);
    tsv.flush();
    int error = tsv.error;
    if (!to_stdout && error == 0)
        if (auto closed = close_fd(std::move(file.fd)); !closed) error = closed.error();
    if (error == 0) return 0;
    if (file.created) unlink(tsv_path.c_str());
    return write_failed(to_stdout ? "standard output" : tsv_path, error);
}

// The scan as a scan file at `path`, or on standard output for "-". The root
// is named by its absolute path, as readers of the format expect.
int write_scan_file_output(const ScanOutcome& outcome, const std::string& path, std::int64_t scanned_at) {
    const std::string where = path == "-" ? "standard output" : path;
    auto stream = open_out_stream(path);
    if (!stream) {
        std::fprintf(stderr, "ombrel-scan: %s: %s\n", where.c_str(), stream.error().c_str());
        return 1;
    }
    ScanFileMeta meta{.version = OMBREL_VERSION, .timestamp = scanned_at, .root_name = {}};
    const std::string root(outcome.tree.name(0));
    if (outcome.paths_on_disk && !root.starts_with('/'))
        if (auto absolute = canonical_path(root)) meta.root_name = std::move(*absolute);
    write_scan_file(outcome.tree, outcome.index, meta, *stream);
    if (auto finished = finish_out_stream(*stream); !finished) {
        std::fprintf(stderr, "ombrel-scan: %s: %s\n", where.c_str(), finished.error().c_str());
        return 1;
    }
    return 0;
}

// The time of each step after the scan, on stderr with --timings.
struct StepClock {
    bool shown;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

void report_step(StepClock& clock, const char* what) {
    const auto now = std::chrono::steady_clock::now();
    if (clock.shown)
        std::fprintf(stderr, "%s %.3f s\n", what, std::chrono::duration<double>(now - clock.started).count());
    clock.started = now;
}

int print_saved_snapshot(const FileTree& tree, const std::string& path, bool timings, BufferedWriter& out) {
    StepClock clock{.shown = timings};
    auto saved = save_snapshot(tree, path);
    report_step(clock, "snapshot saved in");
    if (!saved) {
        std::fprintf(stderr, "ombrel-scan: %s\n", saved.error().c_str());
        return 1;
    }
    out.append(*saved + "\n");
    if (const std::uint64_t unknown = count_unreadable_folders(tree); unknown != 0)
        std::fprintf(stderr, "ombrel-scan: warning: %s\n",
                     trn("{0} 個無法讀取的資料夾記為未知；比較時略過其中的內容。", {unknown}).c_str());
    return 0;
}

// One line per changed folder: net change, bytes added and removed, files
// added, removed and modified, path.
void print_folder_changes(const FileTree& tree, const ChangeOverlay& overlay, std::uint32_t depth,
                          BufferedWriter& out) {
    std::string line;
    for (const FolderChangeLine& l : folder_change_lines(tree, overlay, depth)) {
        line = std::to_string(l.net) + '\t' + std::to_string(l.change.added_bytes) + '\t' +
               std::to_string(l.change.removed_bytes) + '\t' + std::to_string(l.change.added) + '\t' +
               std::to_string(l.change.removed) + '\t' + std::to_string(l.change.modified) + '\t';
        append_tsv_escaped(line, tree.path_of(l.node));
        line += '\n';
        out.append(line);
    }
}

void print_diff_rows(const std::vector<DiffRow>& rows, BufferedWriter& out) {
    std::string line;
    for (const DiffRow& r : rows) {
        line = std::string(change_name(r.change)) + '\t' + std::to_string(r.before) + '\t' + std::to_string(r.after) + '\t' +
               format_int128(r.delta) + '\t';
        append_tsv_escaped(line, r.path);
        line += '\n';
        out.append(line);
    }
}

// Compares the scan with the saved snapshot, then prints the changed files
// or, with --by-folder, the changed folders.
int print_comparison(const ScanOutcome& outcome, const Options& opt, BufferedWriter& out) {
    const FileTree& tree = outcome.tree;
    StepClock clock{.shown = opt.timings};
    JobProgress progress;
    running_job = &progress;
    if (interrupted) progress.cancel = true;
    auto rows = compare_with_snapshot(tree, opt.compare, progress);
    report_step(clock, "snapshot compared in");
    // The overlay runs as the same job, so Ctrl+C stops it too.
    std::optional<std::expected<ChangeOverlay, std::string>> overlay;
    if (rows && opt.by_folder) {
        overlay = change_overlay(tree, outcome.index, *rows, progress);
        report_step(clock, "changes laid over the folders in");
    }
    running_job = nullptr;
    if (interrupted) {
        std::fputs("ombrel-scan: cancelled\n", stderr);
        return 130;
    }
    if (!rows) {
        std::fprintf(stderr, "ombrel-scan: %s\n", rows.error().c_str());
        return 1;
    }
    if (!overlay) {
        print_diff_rows(*rows, out);
        return 0;
    }
    if (!*overlay) {
        std::fprintf(stderr, "ombrel-scan: %s\n", overlay->error().c_str());
        return 1;
    }
    print_folder_changes(tree, **overlay, opt.depth, out);
    return 0;
}

// Writes the folder table export into the folder and prints its path.
int print_export(const ScanOutcome& outcome, const std::string& dir, bool folders_only, BufferedWriter& out) {
    const FileTree& tree = outcome.tree;
    // The same file the window writes, named as it names it; a name taken
    // already gives the next free one.
    const std::string name = export_file_name(tree.path_of(0), folders_only, file_timestamp());
    auto written = write_folder_csv(copy_subtree(tree, outcome.index, 0, folders_only), dir, name, folders_only, csv_words());
    if (!written) {
        std::fprintf(stderr, "ombrel-scan: %s: %s\n", dir.c_str(), written.error().c_str());
        return 1;
    }
    out.append(written->path + "\n");
    return 0;
}

// This machine's name for the table's host column; empty when it has none.
std::string host_name() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// Writes the scan as a Parquet table into a new file and prints its path.
int print_table_export(const ScanOutcome& outcome, const Options& opt, BufferedWriter& out) {
    const TableOptions table{.host = host_name(), .scan_time = opt.scan_time, .compression = opt.table_compression};
    auto written = write_parquet_table(outcome.tree, outcome.index, opt.export_table, table);
    if (!written) {
        std::fprintf(stderr, "ombrel-scan: %s: %s\n", opt.export_table.c_str(), written.error().c_str());
        return 1;
    }
    out.append(opt.export_table + "\n");
    return 0;
}

// The largest files, the search's matches and the type table, as asked.
void print_lists(const FileTree& tree, const Options& opt, BufferedWriter& out) {
    const LineSink to_stdout = [&](std::string_view line) {
        out.append(line);
        return !out.failed();
    };
    if (opt.largest) write_largest_lines(tree, *opt.largest, to_stdout);
    if (opt.search) write_search_lines(tree, *opt.search, opt.exact, to_stdout);
    if (opt.types) write_type_lines(tree, to_stdout);
}

// The summary, the rows and the scan file: what a stopped scan writes too.
int print_tree_outputs(const ScanOutcome& outcome, const Options& opt, std::int64_t scanned_at, BufferedWriter& out) {
    print_summary(outcome, opt, out);
    if (outcome.stopped)
        std::fputs("ombrel-scan: stopped: the tree holds what was read; folders not read are flagged 2 and 64\n", stderr);
    if (!opt.tsv.empty())
        if (const int status = write_tsv_output(outcome, opt.tsv, out); status != 0) return status;
    out.flush();
    if (out.error) return write_failed("standard output", out.error);
    if (!opt.export_scan.empty()) return write_scan_file_output(outcome, opt.export_scan, scanned_at);
    return 0;
}

// Prints what the options ask for of a finished scan, in a fixed order. The
// first failure ends it with its exit status.
int print_outputs(const ScanOutcome& outcome, const Options& opt, bool live, std::int64_t scanned_at) {
    const FileTree& tree = outcome.tree;
    // Output cut short by a full disk or a closed pipe must end in an error.
    BufferedWriter out(STDOUT_FILENO);
    if (const int status = print_tree_outputs(outcome, opt, scanned_at, out); status != 0) return status;
    if (!opt.save_snapshot.empty())
        if (const int status = print_saved_snapshot(tree, opt.save_snapshot, opt.timings, out); status != 0)
            return status;
    if (!opt.compare.empty())
        if (const int status = print_comparison(outcome, opt, out); status != 0) return status;
    if (!opt.export_dir.empty())
        if (const int status = print_export(outcome, opt.export_dir, opt.folders_only, out); status != 0)
            return status;
    if (!opt.export_table.empty())
        if (const int status = print_table_export(outcome, opt, out); status != 0) return status;
    print_lists(tree, opt, out);
    int status = 0;
    if (opt.duplicates) {
        out.flush();
        status = print_duplicates(tree, live, opt.timings, out);
    }
    out.flush();
    // The first write that failed decides the exit status.
    if (out.error) return write_failed("standard output", out.error);
    return status;
}

// The files the outputs create must be new, and the folder of the CSV export
// a folder: better told now than after a long scan. The exit status, 0 when
// all is well.
int check_outputs(const Options& opt) {
    const auto refuse = [](const std::string& path, int error) {
        std::fprintf(stderr, "ombrel-scan: %s: %s\n", path.c_str(), std::strerror(error));
        return 1;
    };
    if (!opt.tsv.empty() && opt.tsv != "-" && output_taken(opt.tsv)) return refuse(opt.tsv, EEXIST);
    struct stat st {};
    for (const std::string* path : {&opt.export_scan, &opt.save_snapshot, &opt.export_table})
        if (!path->empty() && !(path == &opt.export_scan && *path == "-") && lstat(path->c_str(), &st) == 0)
            return refuse(*path, EEXIST);
    if (!opt.export_dir.empty()) {
        if (stat(opt.export_dir.c_str(), &st) != 0) return refuse(opt.export_dir, errno);
        if (!S_ISDIR(st.st_mode)) return refuse(opt.export_dir, ENOTDIR);
    }
    return 0;
}

// A scan stopped by Ctrl+C with --keep-partial: the summary, then only the
// whole-tree listings asked for (--tsv, --export-scan), whose readers see
// the folders not read as unreadable. Ends with 130 unless a write failed.
int print_partial_outputs(const ScanOutcome& outcome, const Options& opt, std::int64_t scanned_at) {
    BufferedWriter out(STDOUT_FILENO);
    if (const int status = print_tree_outputs(outcome, opt, scanned_at, out); status != 0) return status;
    return 130;
}

// The rules of --exclude and --exclude-from, compiled before the scan so a
// typo never costs a whole scan; the reason when one is refused.
std::expected<void, std::string> load_exclude_rules(Options& opt) {
    std::vector<std::string> patterns = opt.exclude_patterns;
    for (const std::string& file : opt.exclude_files) {
        auto lines = read_exclude_file(file);
        if (!lines) return std::unexpected(std::move(lines.error()));
        // Checked on their own first, so a refused line is told with its file.
        if (auto own = compile_exclude_rules(*lines); !own) return std::unexpected(file + ": " + own.error());
        patterns.insert(patterns.end(), std::make_move_iterator(lines->begin()), std::make_move_iterator(lines->end()));
    }
    if (patterns.empty()) return {};
    auto rules = compile_exclude_rules(patterns);
    if (!rules) return std::unexpected(std::move(rules.error()));
    opt.scan.exclude = std::make_shared<const ExcludeRules>(std::move(*rules));
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parse_args(argc, argv, opt)) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (auto loaded = load_exclude_rules(opt); !loaded) {
        std::fprintf(stderr, "ombrel-scan: %s\n", loaded.error().c_str());
        return 2;
    }
    catch_interrupts();
    // The tool speaks English; the window follows the user's language.
    set_current_language(Language::En);
    if (const int status = check_outputs(opt); status != 0) return status;
    const bool live = isatty(STDERR_FILENO) != 0;
    std::int64_t scanned_at = std::time(nullptr);
    // The exports carry owners; the window never keeps them.
    opt.scan.keep_owners = !opt.export_scan.empty() || !opt.export_table.empty();
    // A scan file stands in for a scan, read the same way.
    const ScanSource source = opt.open_file.empty() ? choose_source(opt.path, opt.scan) : scan_file_source(opt.open_file);
    const std::optional<ScanResult> result = scan_with_progress(source, opt.scan, live, opt.keep_partial);
    if (!result) {
        std::fputs("ombrel-scan: cancelled\n", stderr);
        return 130;
    }
    // Said before anything else: what follows is the walk's, not the volume's MFT.
    if (*result && !(*result)->mft_error.empty())
        std::fprintf(stderr, "ombrel-scan: %s: %s\n", source.path.c_str(),
                     trf("無法讀取 MFT（{}），改為走訪資料夾", {(*result)->mft_error}).c_str());
    if (const int status = scan_failure(*result, source.path); status != 0) return status;
    // Exported again, a scan file keeps the time it was scanned.
    if ((*result)->from_file.scanned_at != 0) scanned_at = static_cast<std::int64_t>((*result)->from_file.scanned_at);
    opt.scan_time = scanned_at;
    if ((*result)->stopped) return print_partial_outputs(**result, opt, scanned_at);
    return print_outputs(**result, opt, live, scanned_at);
}
