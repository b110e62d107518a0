#include "scanner/scan_driver.h"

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

void run_scan(const std::string& path, OneShotSender<ScanResult> sender,
              std::shared_ptr<ScanProgress> progress, ScanEngine engine) {
    const auto started = std::chrono::steady_clock::now();
    ScanProgress& p = *progress;
    FileTree tree;
    bool have_tree = false;

    if (engine != ScanEngine::Walk) {
        // The Windows drive forms read the volume under the drive's root name.
        const bool drive = is_drive_root(path);
        const char letter = drive ? ascii_upper(trim_white_space(path)[0]) : 0;
        const std::string target = drive ? std::string{"\\\\.\\"} + letter + ':' : path;
        const std::string root_name = drive ? std::string{letter, ':', '\\'} : path;
        auto mft = scan_mft(target, root_name, p);
        if (mft) {
            p.used_mft = true;
            tree = std::move(*mft);
            have_tree = true;
        } else {
            if (mft.error().denied) p.mft_denied = true;
            if (p.cancel) return;
            if (engine == ScanEngine::Mft) {
                sender.send(std::unexpected(mft.error().message));
                return;
            }
            p.done = 0;
            p.bytes = 0;
            p.total = 0;
        }
    }
    if (!have_tree) {
        tree.push_node(NO_NODE, path, 0, 0, 0, NODE_DIR);
        walk_tree(tree, 0, path, p);
    }
    const double elapsed = seconds_since(started);
    if (p.cancel) return;

    const auto finishing = std::chrono::steady_clock::now();
    tree.trim();
    tree.aggregate();
    ScanOutcome outcome;
    outcome.tree = std::move(tree);
    outcome.elapsed = elapsed;
    outcome.used_mft = p.used_mft;
    outcome.mft_denied = p.mft_denied;
    outcome.index = ChildIndex::build(outcome.tree);
    outcome.index.sort_all_by_size(outcome.tree);
    outcome.name_chars.add_text(outcome.tree.name_pool());
    if (outcome.tree.node_count() > 0) outcome.root_extensions = extension_stats(outcome.tree, outcome.index, 0);
    outcome.finish_seconds = seconds_since(finishing);
    sender.send(std::move(outcome));
}

std::string start_scan(ScanJobs& jobs, std::string_view path, bool force,
                       const std::function<bool(const std::string&)>& has_result, ScanEngine engine) {
    std::string key = normalize_scan_path(path);
    const auto running = jobs.find(key);
    if (!force && (running != jobs.end() || has_result(key))) return key;
    if (running != jobs.end()) {
        // Its thread ends on its own; its send finds no receiver.
        running->second.progress->cancel = true;
        jobs.erase(running);
    }
    auto progress = std::make_shared<ScanProgress>();
    auto [sender, receiver] = make_one_shot<ScanResult>();
    std::thread(run_scan, key, std::move(sender), progress, engine).detach();
    jobs.emplace(key, ScanJob{std::move(receiver), std::chrono::steady_clock::now(), std::move(progress)});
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
