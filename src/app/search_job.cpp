#include "app/search_job.h"

void start_search(AppState& app) {
    ScanView* view = current_view(app);
    if (!view) return;
    if (app.jobs.search) app.jobs.search->job.progress->cancel = true;  // dropped below; its thread ends soon
    std::shared_ptr<const ScanData> data = view->data;
    const std::string query = app.top_bar.search_text;
    auto job = start_job<SearchResults>(
        std::string(tr("搜尋中…")),
        [data, query, exact = app.prefs.search_exact,
         sort = view->lists.sort](JobProgress& progress) -> std::optional<SearchResults> {
            SearchResults found = run_search(data->tree, query, exact, sort, SEARCH_LIMIT, &progress.cancel);
            if (progress.cancel.load()) return std::nullopt;
            return found;
        });
    app.jobs.search =
        SearchJob{app.views.current_path, std::move(data), query, view->lists.sort, app.layout.view_mode, std::move(job)};
}

void poll_search_job(AppState& app) {
    if (!app.jobs.search) return;
    std::optional<SearchResults> found;
    if (app.jobs.search->job.receiver.try_receive(found) == PollState::Pending) return;
    const SearchJob done = std::move(*app.jobs.search);
    app.jobs.search.reset();
    if (!found) {
        set_status(app, std::string(tr("搜尋未完成")));  // a newer search would have replaced this one
        return;
    }
    // A rescan since: the results are of a tree no longer shown.
    auto view = app.views.scans.find(done.scan_path);
    if (view == app.views.scans.end() || view->second.data != done.data) return;
    // A move to the trash waits for the search (see poll_item_jobs), so the
    // tree is the one searched; the list may have been sorted since.
    FileListState& lists = view->second.lists;
    if (lists.sort != done.sort) sort_nodes(view->second.tree(), found->nodes, lists.sort);
    lists.query = done.query;
    lists.search_results = std::move(found->nodes);
    lists.too_many_results = found->too_many;
    if (app.views.current_path == done.scan_path && app.layout.view_mode == done.mode)
        app.layout.view_mode = ViewMode::Search;
}
