/*
 * Helpers over the one AppState record: they give each scanned source a stable key in Views, store
 * and look up finished and running views by that key, and build the status bar's text. put_view
 * goes through scan_key, so a rescan of a source reuses its key and replaces the earlier view
 * under it. current_view prefers the running scan in Views::live over the finished one in
 * Views::scans for the path shown. view_holding checks, through a weak reference, that a ScanRef's
 * tree is still the one a view holds, so a reference taken before a rescan finds nothing.
 */
#include "app/app_state.h"

#include <utility>

#include "text/format.h"

std::string scan_summary_text(const ScanView& v) {
    const ScanData& d = *v.data;
    // Element 0 of measured() is the root's size in the view's own measure, so the total follows
    // disk or apparent size as that view is set.
    const std::string total = format_size(measured(d.tree, v.measure)[0]);
    std::string summary;
    if (const ScanFileOrigin& origin = d.from_file; !origin.file.empty()) {
        // The stored time is clamped to 32 bits because format_datetime takes a uint32; a zero
        // time shows as a question mark.
        const std::string when =
            origin.scanned_at ? format_datetime(static_cast<std::uint32_t>(std::min<std::uint64_t>(origin.scanned_at, 0xFFFFFFFFu)))
                              : std::string("?");
        summary = trn("{0}：{1}，{2} 個檔案，讀自掃描檔 {3}（{4} 掃描，{5}）",
                      {d.tree.path_of(0), total, d.tree.files[0], origin.file, when,
                       origin.scanned_by.empty() ? std::string("?") : origin.scanned_by});
    } else {
        summary = trn("{0}：{1}，{2} 個檔案，掃描 {3} 秒（{4}），記憶體 {5}",
                      {d.tree.path_of(0), total, d.tree.files[0], format_decimal(d.elapsed, 2),
                       d.used_mft ? std::string_view("MFT") : tr("目錄走訪"), format_size(d.tree.memory_bytes())});
    }
    // A failed MFT read is not fatal: the summary names the error and the directory walk that
    // replaced it.
    if (!d.mft_error.empty()) summary += " — " + trf("無法讀取 MFT（{}），改為走訪資料夾", {d.mft_error});
    // A tree short of some folders' contents must not read as a complete one.
    if (d.unreadable_folders != 0) summary += trf("；無法讀取的資料夾：{}", {format_count(d.unreadable_folders)});
    return summary;
}

bool status_visible(const AppState& app) {
    // Measured against app.now, the frame's instant; a message set later in the same frame has a
    // negative age and still shows.
    return app.status && app.now - app.status->set_at < std::chrono::seconds(STATUS_SECONDS);
}

bool effective_dark(const AppState& app) {
    return app.prefs.theme == ThemePreference::Dark ||
           (app.prefs.theme == ThemePreference::System && app.prefs.desktop_dark);
}

void set_status(AppState& app, std::string message) {
    app.status = StatusMessage{std::move(message), std::chrono::steady_clock::now()};
}

// Looking up first means a source asked for again keeps its key; new keys come from next_key,
// which only counts up, so no key is handed out twice.
ScanKey scan_key(Views& views, std::string_view source) {
    if (const auto it = views.keys.find(source); it != views.keys.end()) return it->second;
    const ScanKey key = views.next_key++;
    views.keys.emplace(std::string(source), key);
    return key;
}

const ScanView* find_view(const Views& views, std::string_view source) {
    const auto key = views.keys.find(source);
    // A source can have a key and no finished scan (still running, or its scan gave nothing), so
    // either lookup can miss.
    if (key == views.keys.end()) return nullptr;
    const auto it = views.scans.find(key->second);
    return it == views.scans.end() ? nullptr : &it->second;
}

ScanView* find_view(Views& views, std::string_view source) {
    // The non-const overload reuses the const lookup; casting the result back is allowed because
    // `views` came in non-const.
    return const_cast<ScanView*>(find_view(std::as_const(views), source));
}

ScanView& put_view(Views& views, std::string_view source, ScanView view) {
    const ScanKey key = scan_key(views, source);
    view.key = key;
    view.source = std::string(source);
    // Key and source are always taken from the arguments, whatever the passed view held;
    // insert_or_assign overwrites the earlier view of the same key.
    return views.scans.insert_or_assign(key, std::move(view)).first->second;
}

const ScanView* current_view(const AppState& app) {
    const Views& views = app.views;
    // A running scan of the shown path wins over its finished one, so a rescan shows the growing
    // tree.
    if (const auto key = views.keys.find(views.current_path); key != views.keys.end())
        if (const auto live = views.live.find(key->second); live != views.live.end()) return &live->second;
    return find_view(views, views.current_path);
}

ScanView* current_view(AppState& app) { return const_cast<ScanView*>(current_view(std::as_const(app))); }

const ScanView* view_holding(const AppState& app, const ScanRef& ref) {
    // Locking fails once every owner of the tree has let it go; comparing the locked pointer with
    // each view's data also rejects a view whose tree a rescan replaced under the same key.
    const std::shared_ptr<const ScanData> held = ref.data.lock();
    if (!held) return nullptr;
    for (const auto* views : {&app.views.live, &app.views.scans})
        if (const auto it = views->find(ref.scan); it != views->end() && held == it->second.data) return &it->second;
    return nullptr;
}

ScanView* view_holding(AppState& app, const ScanRef& ref) {
    return const_cast<ScanView*>(view_holding(std::as_const(app), ref));
}

// The ref keeps the tree only weakly, so holding it does not keep an old tree alive.
ScanRef ref_to(const ScanView& view, NodeId node) { return ScanRef{view.key, view.data, node}; }
