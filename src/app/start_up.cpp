#include "app/start_up.h"

#include "app/scan_task.h"
#include "model/tree_walk.h"
#include "platform/desktop_theme.h"
#include "platform/shell.h"
#include "platform/volume_opener.h"
#include "settings/settings.h"
#include "text/format.h"
#include "text/utf8.h"

AppState create_app(int argc, const char* const* argv) {
    AppState app;
    Language lang = detect_language_from_environment();
    if (auto stored = get_setting("lang"))
        if (auto chosen = language_from_code(*stored)) lang = *chosen;
    set_current_language(lang);
    apply_fonts(app.fonts, lang);

    app.prefs.theme = theme_from_setting(get_setting("theme"));
    app.prefs.desktop_dark = desktop_color_scheme() != DesktopScheme::Light;
    app.ui.dark = effective_dark(app);

    app.views.drives = list_drives();
    if (!app.views.drives.empty())
        app.views.current_path = app.top_bar.path_input = normalize_scan_path(app.views.drives.front().root);
    app.analysis.snapshot_path = desktop_dir();
    add_separator(app.analysis.snapshot_path);
    app.analysis.snapshot_path += snapshot_file_name(file_timestamp());
    app.analysis.suggested_snapshot_path = app.analysis.snapshot_path;
    app.prefs.search_exact = get_setting("search_exact") == "1";
    app.prefs.scan = read_scan_settings();
    app.now = std::chrono::steady_clock::now();
    app.volume_opener = volume_opener_command();
    // ombrel-disk [--compare SNAPSHOT] [--open FILE | PATH]
    int next = 1;
    std::optional<std::string> snapshot;
    if (argc > 2 && argv[1] && std::string_view(argv[1]) == "--compare" && argv[2]) {
        snapshot = argv[2];
        app.analysis.snapshot_path = *snapshot;  // the analysis window offers it to compare again
        next = 3;
    }
    // --open FILE: a scan file ("-": standard input, as from ssh server ncdu -o- /).
    if (argc > next + 1 && argv[next] && std::string_view(argv[next]) == "--open" && argv[next + 1]) {
        open_scan_file(app, argv[next + 1]);
        app.top_bar.path_input = app.views.current_path;
        if (snapshot) app.compare_at_start = CompareAtStart{scan_key(app.views, app.views.current_path), *snapshot};
    } else if (argc > next && argv[next] && is_valid_utf8(argv[next])) {
        request_scan(app, argv[next], true);
        app.top_bar.path_input = app.views.current_path;  // Rescan offers this path, not the first drive
        if (snapshot) app.compare_at_start = CompareAtStart{scan_key(app.views, app.views.current_path), *snapshot};
    }
    return app;
}
