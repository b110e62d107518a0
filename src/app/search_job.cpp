#include "app/search_job.h"

#include "model/name_search.h"

namespace {

// What a search was asked for, to put its results where they belong.
struct SearchAsked {
    ScanRef scan;
    std::string query;  // as typed
    bool exact;
    SortState sort;     // the results' order
    // The central panel's when it started: another choice since stays. None:
    // the list is brought up to date where it is.
    std::optional<ViewMode> mode;
};

void finish_search(AppState& app, const SearchAsked& asked, std::optional<SearchResults> found) {
    if (!found) {
        set_status(app, std::string(tr("搜尋未完成")));  // a newer search would have replaced this one
        return;
    }
    // A rescan since: the results are of a tree no longer shown.
    ScanView* view = view_holding(app, asked.scan);
    if (!view) return;
    // A move to the trash waits for the search (see poll_tasks), so the tree
    // is the one searched; the list may have been sorted since.
    FileListState& lists = view->lists;
    if (lists.sort != asked.sort) sort_nodes(view->tree(), found->nodes, lists.sort);
    lists.query = asked.query;
    lists.exact = asked.exact;
    lists.search_results = std::move(found->nodes);
    lists.too_many_results = found->too_many;
    // The list comes forward unless another panel was chosen meanwhile.
    if (asked.mode && view->mode == *asked.mode) view->mode = ViewMode::Search;
}

void run_search_task(AppState& app, ScanView& view, SearchAsked asked) {
    add_task<SearchResults>(
        app.tasks, TaskInfo{TaskKind::Search, std::string(tr("搜尋中…")), asked.scan, view.data, false},
        [data = std::shared_ptr<const ScanData>(view.data), query = asked.query, exact = asked.exact,
         sort = asked.sort](JobProgress& progress) -> std::optional<SearchResults> {
            SearchResults found = run_search(data->tree, query, exact, sort, SEARCH_LIMIT, &progress.cancel);
            if (progress.cancel.load()) return std::nullopt;
            return found;
        },
        [asked](AppState& app, std::optional<SearchResults> found) { finish_search(app, asked, std::move(found)); });
}

}  // namespace

void start_search(AppState& app) {
    ScanView* view = current_view(app);
    if (!view) return;
    // A newer search replaces the one under way, whose thread ends soon.
    drop_tasks(app.tasks, TaskKind::Search);
    run_search_task(app, *view,
                    SearchAsked{ref_to(*view, 0), app.top_bar.search_text, app.prefs.search_exact, view->lists.sort,
                                view->mode});
}

void search_again(AppState& app, ScanView& view) {
    drop_tasks(app.tasks, TaskKind::Search, view.key);
    run_search_task(app, view, SearchAsked{ref_to(view, 0), view.lists.query, view.lists.exact, view.lists.sort, {}});
}
