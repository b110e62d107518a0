/*
 * Parses the command line, builds the help and no-display texts, picks the start language and
 * assembles the AppState the window starts from. create_app makes the language current before
 * anything else, then reads the stored settings. It then parses the arguments again and opens a
 * scan file or starts a scan of a path. A comparison asked for on the command line is tied to
 * whichever scan became current.
 */
#include "app/start_up.h"

#include <filesystem>

#include "app/scan_task.h"
#include "model/tree_walk.h"
#include "platform/desktop_theme.h"
#include "platform/shell.h"
#include "platform/volume_opener.h"
#include "settings/settings.h"
#include "text/format.h"
#include "text/utf8.h"

namespace {

constexpr const char* SYNOPSIS = "ombrel-disk [--compare SNAPSHOT] [--open FILE | PATH]";

}  // namespace

std::expected<StartArgs, std::string> parse_start_args(int argc, const char* const* argv) {
    StartArgs args;
    // Every refusal ends with the hint to run with --help, so a user who mistyped is pointed to
    // the options.
    const auto refused = [](std::string why) {
        return std::unexpected(why + "\n" + trf("執行 {} 查看可用的選項", {"ombrel-disk --help"}));
    };
    bool options_end = false;
    for (int i = 1; i < argc && argv[i]; ++i) {
        const std::string_view a = argv[i];
        // The help and the version return at once, so nothing after them is checked, though an
        // unknown option before them has already been refused.
        if (!options_end && (a == "--help" || a == "-h")) {
            args.ask = StartArgs::Ask::Help;
            return args;  // whatever else is there
        }
        if (!options_end && a == "--version") {
            args.ask = StartArgs::Ask::Version;
            return args;
        }
        // `value` is the slot of whichever option this is. A second --compare or --open, or --open
        // after a path, is refused. A missing or empty next argument is refused too; else the next
        // argument is consumed as the value.
        if (!options_end && (a == "--compare" || a == "--open")) {
            std::optional<std::string>& value = a == "--compare" ? args.compare : args.open;
            if (value || (a == "--open" && args.path)) return refused(trf("多出來的參數：{}", {a}));
            if (i + 1 >= argc || !argv[i + 1] || !*argv[i + 1]) return refused(trf("{} 後面要接一個檔案", {a}));
            value = argv[++i];
            continue;
        }
        // After "--" every argument is a path, so "-- --help" scans a folder named --help.
        if (!options_end && a == "--") {
            options_end = true;
            continue;
        }
        // "-" alone is a name, not an option.
        if (!options_end && a.size() > 1 && a.starts_with('-')) return refused(trf("不認識的選項：{}", {a}));
        // Only one target: "--open a.scan dir" is refused at dir because `open` is already set.
        if (args.path || args.open) return refused(trf("多出來的參數：{}", {a}));
        args.path = std::string(a);
    }
    return args;
}

std::string usage_text() {
    std::string out = trf("用法：{}", {SYNOPSIS});
    out += "\n\n";
    // One line of the message per option, in this order; the options line up
    // whatever the language.
    static constexpr const char* OPTIONS[] = {"PATH", "--open FILE", "--compare SNAPSHOT", "--help", "--version"};
    // clang-format off
    std::string_view lines = tr("立即掃描這個資料夾或磁碟\n開啟掃描檔（ncdu、gdu 或 ombrel-scan --export-scan 寫的；- 讀取標準輸入）\n顯示與快照或掃描檔相比的變更\n顯示這段說明\n顯示版本");
    // clang-format on
    for (const char* option : OPTIONS) {
        // Each option takes the message's next line. Where no newline is left, find gives npos and
        // the min makes `end` the rest of the text.
        const std::size_t end = std::min(lines.find('\n'), lines.size());
        std::string name(option);
        // Pads the name to 20 columns, so "--compare SNAPSHOT" (18 characters) gets two spaces and
        // the descriptions line up.
        name.resize(20, ' ');
        out += "  " + name + std::string(lines.substr(0, end)) + "\n";
        // The min keeps the last line, which has no newline after it, from removing past the end.
        lines.remove_prefix(std::min(end + 1, lines.size()));
    }
    return out;
}

std::string no_display_text() {
    // clang-format off
    return std::string(tr("Ombrel Disk 是視窗程式，需要圖形桌面工作階段（X11 或 Wayland，支援 OpenGL 3），但無法在這裡開啟視窗。\n沒有桌面時，請改用命令列工具 ombrel-scan 掃描：ombrel-scan 路徑（ombrel-scan --help 列出它的選項）。"));
    // clang-format on
}

Language set_start_language() {
    Language lang = detect_language_from_environment();
    // A stored code wins only when it names a known language; otherwise the environment's choice
    // stays.
    if (auto stored = get_setting("lang"))
        if (auto chosen = language_from_code(*stored)) lang = *chosen;
    set_current_language(lang);
    return lang;
}

AppState create_app(int argc, const char* const* argv) {
    AppState app;
    const Language lang = set_start_language();
    apply_fonts(app.fonts, lang);

    app.prefs.theme = theme_from_setting(get_setting("theme"));
    // Any scheme other than Light, an unknown one included, counts as dark.
    app.prefs.desktop_dark = desktop_color_scheme() != DesktopScheme::Light;
    app.ui.dark = effective_dark(app);

    app.views.drives = list_drives();
    // The path box starts on the first drive's root, when there is a drive.
    if (!app.views.drives.empty())
        app.views.current_path = app.top_bar.path_input = normalize_scan_path(app.views.drives.front().root);
    // Snapshots go where the last one went, while that folder is there.
    std::string snapshots = get_setting("snapshot_folder").value_or("");
    std::error_code error;
    // The error_code overload does not throw: an unreadable folder just falls back to the desktop.
    if (snapshots.empty() || !std::filesystem::is_directory(snapshots, error)) snapshots = desktop_dir();
    app.analysis.snapshot_folder = snapshots;
    app.analysis.snapshot_path = snapshots;
    add_separator(app.analysis.snapshot_path);
    // A folder, a separator, then a timestamped name. The suggested path keeps this first choice.
    app.analysis.snapshot_path += snapshot_file_name(file_timestamp());
    app.analysis.suggested_snapshot_path = app.analysis.snapshot_path;
    app.prefs.search_exact = get_setting("search_exact") == "1";
    app.prefs.measure = measure_from_setting(get_setting("measure"));
    app.prefs.scan = read_scan_settings();
    app.now = std::chrono::steady_clock::now();
    app.volume_opener = volume_opener_command();
    // Checked by main before a window opened; what is not understood is left out here.
    const StartArgs args = parse_start_args(argc, argv).value_or(StartArgs{});
    if (args.compare) {  // the analysis window offers it to compare again
        app.analysis.compare_path = *args.compare;
        app.analysis.compare_path_chosen = true;
    }
    if (args.open) {
        open_scan_file(app, *args.open);
        app.top_bar.path_input = app.views.current_path;
    } else if (args.path && is_valid_utf8(*args.path)) {
        request_scan(app, *args.path, true);
        app.top_bar.path_input = app.views.current_path;  // Rescan offers this path, not the first drive
    } else {
        // Nothing opened: no comparison at start, though `compare_path` stays offered in the
        // analysis window.
        return app;
    }
    // Keyed by the current path that open_scan_file or request_scan has just set.
    if (args.compare) app.compare_at_start = CompareAtStart{scan_key(app.views, app.views.current_path), *args.compare};
    return app;
}
