#include "scanner/scan_driver.h"

#include <sys/stat.h>

#include <thread>

#include "scanner/mft_scan.h"
#include "scanner/walker.h"
#include "text/utf8.h"

namespace {

// Unicode White_Space: the code points a user's pasted path may carry at
// either end (tabs, no-break and ideographic spaces, line separators).
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        const Utf8Char c = decode_utf8(s, start);
        if (!c.valid || !is_white_space(c.code)) break;
        start += c.len;
    }
    std::size_t end = s.size();
    while (end > start) {
        // Step back to the start of the last character: at most 3 continuation bytes.
        std::size_t lead = end - 1;
        while (lead > start && end - lead < 4 && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80)
            --lead;
        const Utf8Char c = decode_utf8(s, lead);
        if (!c.valid || c.len != end - lead || !is_white_space(c.code)) break;
        end = lead;
    }
    return s.substr(start, end - start);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

std::string normalize_scan_path(std::string_view path) {
    const std::string_view t = trim_white_space(path);
    const bool drive_form = (t.size() == 2 && t[1] == ':') ||
                            (t.size() == 3 && t[1] == ':' && (t[2] == '\\' || t[2] == '/'));
    if (drive_form) return std::string{ascii_upper(t[0]), ':', '\\'};
    return std::string(t);
}

bool is_drive_root(std::string_view path) {
    const std::string_view t = trim_white_space(path);
    if (t.size() < 2 || t.size() > 3 || !is_ascii_letter(t[0]) || t[1] != ':') return false;
    return t.size() == 2 || t[2] == '\\' || t[2] == '/';
}

std::optional<unsigned> parse_io_threads(std::string_view text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    unsigned n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > MAX_IO_THREADS) return std::nullopt;
    return n;
}

std::optional<ScanResult> run_scan(const std::string& path, ScanProgress& p, ScanEngine engine, unsigned io_threads) {
    const auto started = std::chrono::steady_clock::now();
    FileTree tree;
    bool have_tree = false;
    bool used_mft = false, mft_denied = false, paths_on_disk = true;

    if (engine != ScanEngine::Walk) {
        // The Windows drive forms read the volume under the drive's root name.
        const bool drive = is_drive_root(path);
        const char letter = drive ? ascii_upper(trim_white_space(path)[0]) : 0;
        const std::string target = drive ? std::string{"\\\\.\\"} + letter + ':' : path;
        const std::string root_name = drive ? std::string{letter, ':', '\\'} : path;
        auto mft = scan_mft(target, root_name, p);
        if (mft) {
            used_mft = true;
            tree = std::move(*mft);
            have_tree = true;
            // A mount point's tree names real files; a device's or an image's does not.
            struct stat st;
            paths_on_disk = !drive && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        } else {
            mft_denied = mft.error().denied;
            if (p.cancel) return std::nullopt;
            if (engine == ScanEngine::Mft) return ScanResult(std::unexpected(mft.error().message));
            p.done = 0;
            p.bytes = 0;
            p.total = 0;
        }
    }
    if (!have_tree) {
        tree.push_node(NO_NODE, path, 0, 0, 0, NODE_DIR);
        walk_tree(tree, 0, path, p, io_threads);
    }
    const double elapsed = seconds_since(started);
    if (p.cancel) return std::nullopt;

    const auto finishing = std::chrono::steady_clock::now();
    tree.trim();
    tree.aggregate();
    ScanOutcome outcome;
    outcome.tree = std::move(tree);
    outcome.elapsed = elapsed;
    outcome.used_mft = used_mft;
    outcome.mft_denied = mft_denied;
    outcome.paths_on_disk = paths_on_disk;
    outcome.index = ChildIndex::build(outcome.tree);
    outcome.index.sort_all_by_size(outcome.tree);
    outcome.name_chars.add_text(outcome.tree.name_pool());
    if (outcome.tree.node_count() > 0) outcome.root_extensions = extension_stats(outcome.tree, outcome.index, 0);
    outcome.finish_seconds = seconds_since(finishing);
    return ScanResult(std::move(outcome));
}

std::string start_scan(ScanJobs& jobs, std::string_view path, bool force,
                       const std::function<bool(const std::string&)>& has_result, ScanEngine engine,
                       unsigned io_threads) {
    std::string key = normalize_scan_path(path);
    const auto running = jobs.find(key);
    if (!force && (running != jobs.end() || has_result(key))) return key;
    // Dropped, a running scan of the path is cancelled; only the new one's
    // outcome will arrive.
    if (running != jobs.end()) jobs.erase(running);
    jobs.emplace(key, start_job<ScanResult>(key, [key, engine, io_threads](ScanProgress& progress) {
                     return run_scan(key, progress, engine, io_threads);
                 }));
    return key;
}

std::vector<FinishedScan> poll_scan_jobs(ScanJobs& jobs) {
    std::vector<FinishedScan> finished;
    for (auto it = jobs.begin(); it != jobs.end();) {
        std::optional<ScanResult> result;
        const PollState state = it->second.receiver.try_receive(result);
        if (state == PollState::Pending) {
            ++it;
            continue;
        }
        if (state == PollState::Ready) finished.push_back({it->first, std::move(*result)});
        it = jobs.erase(it);
    }
    return finished;
}
