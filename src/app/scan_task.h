#pragma once

// Scans as tasks of the window: started from a path the user gave, shown
// once they end. The scanner knows nothing of the window's rule that a path
// with a result or a running scan is only switched to.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "scanner/scan_feed.h"
#include "scanner/scan_options.h"

// Shows `path`, and scans it unless it has a result or a running scan
// already; `force` scans it again (a running scan of it is dropped, and only
// the new one's outcome arrives).
void request_scan(AppState& app, std::string_view path, bool force);
// Puts `job` on the board as the scan of `source`, replacing a running one;
// its outcome is shown as a scan's. request_scan's job reads the source;
// benchmarks and tests send a tree built otherwise. `feed`: where the job
// publishes what it has read so far, shown while it runs (see
// follow_running_scans).
void start_scan_task(AppState& app, const std::string& source, Job<ScanResult> job,
                     std::shared_ptr<ScanFeed> feed = nullptr);
// Reads the scan file at `path` ("-": standard input) as a scan of its own,
// shown once read; its items have no path on this system.
void open_scan_file(AppState& app, std::string_view path);
// Asks for administrator rights to read the volume behind `path` (shown with
// its MFT refused): the privileged opener opens `device` on a task, and the
// scan of `path` starts again through the descriptor it hands back. A
// dismissed prompt changes nothing; any other failure is said in the status
// bar. The view shown meanwhile stays as it is.
void read_volume_with_rights(AppState& app, const std::string& path, const std::string& device);
// Stops the running scan of `source`, if any. A source with a whole tree
// goes back to it (the scan is dropped); any other keeps what the scan had
// read: the scan ends early with it, and it is shown marked as stopped.
void stop_scan(AppState& app, std::string_view source);

// The running scan of `source`, if any; a scan told to stop is not running.
const Task* scan_task(const AppState& app, std::string_view source);
// The scan of `source` told to stop, whose partial tree is still to come.
const Task* stopping_scan(const AppState& app, std::string_view source);

// Every frame: a running scan of the source shown, when that source has no
// whole tree to show, is shown as it grows. Its newest snapshot replaces the
// one shown (the selection, open folders and zoom kept) and the next is asked
// for; scans in the background are not asked for any. Views of scans that
// are no longer running go.
void follow_running_scans(AppState& app);
// The sources whose scans are kept in memory (a whole or growing tree, or a
// scan running), in the order of their paths: what the top bar's tabs list.
std::vector<std::string> kept_sources(const AppState& app);
// Why the scan of `source` cannot be closed now (a move to the trash or a
// folder read again is about to correct its tree); empty when it can.
std::string_view close_refusal(const AppState& app, std::string_view source);
// Frees the scan of `source`: its running scan and the tasks reading its
// tree are dropped and its views go. Shown, the window moves to another kept
// scan, if any. Refused (nothing changes) while close_refusal gives a reason.
void close_scan(AppState& app, std::string_view source);
// How many scans run besides that of `source`.
std::size_t other_scans(const AppState& app, std::string_view source);

// What the scan leaves out, as the settings keep it: `exclude` holds the
// patterns in one value (encode_setting_lines), `exclude_caches` "1" or "0".
ScanSettings read_scan_settings();
void write_scan_settings(const ScanSettings& exclude);
// The patterns of a text box, one a line: a line break may be "\r\n", and
// blank lines (white space only) are no patterns.
std::vector<std::string> pattern_lines(std::string_view text);

// The scan options the settings give, read at each scan so a changed setting
// counts from the next one; a stored pattern that does not compile (a
// hand-edited file) refuses the scan with the reason.
std::expected<ScanOptions, std::string> scan_options_from_settings();

// A running scan's progress for the status bar (seconds with one decimal).
// `file`: the scan reads a scan file.
std::string scan_progress_text(const Task& scan, std::chrono::steady_clock::time_point now, bool file = false);
