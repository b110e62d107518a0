#pragma once

// Every background task of the window in one list. A task is a job (one
// thread, one progress record, one result) with what the window needs to know
// of it: its kind, the scan it is about, the tree its work reads, and what to
// do on the UI thread when it ends. The status bar, "is anything running",
// "stop everything" and "is this tree in use" are loops over the list; a kind
// of task is started and finished in its feature's own file.
//
// A task dropped from the board while it runs is cancelled and its thread
// joined once it ends (see jobs/job.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/scan_ref.h"
#include "jobs/job.h"
#include "scanner/scan_feed.h"

struct AppState;

// Registered here, started and finished in the feature's own file.
enum class TaskKind : std::uint8_t {
    Scan,            // scan_task
    Trash,           // item_jobs
    ExportCsv,       // item_jobs
    Search,          // search_job
    Analysis,        // analysis_jobs
    AnalysisExport,  // analysis_jobs
    Overlay,         // analysis_jobs
    TypeCount,       // panel_tasks
    Largest,         // panel_tasks
    History,         // scan_history
    VolumeRights,    // scan_task: the privileged opener, prompt and all
    Refresh,         // refresh_task
    SnapshotList,    // analysis_jobs: the snapshots of the last save's folder
};

using TaskId = std::uint64_t;

// What a finished task does on the UI thread with its work's result. (A
// pointer: libstdc++ 12 needs the complete type for a reference parameter.)
using TaskFinish = std::move_only_function<void(AppState*)>;

struct TaskInfo {
    TaskKind kind = TaskKind::Scan;
    std::string label;  // what the status bar says it does; none: not listed
    ScanRef target;     // the scan, tree and node it is about
    // The tree the work reads, held until it ends; a correction of that tree
    // waits for it (and every other reader) to end.
    std::shared_ptr<const ScanData> reads;
    // Its end corrects the tree `target` names (a move to the trash, a
    // folder read again).
    bool corrects_tree = false;
    // A scan's snapshots of what it has read so far, if it publishes them.
    std::shared_ptr<ScanFeed> feed{};
};

struct Task {
    TaskId id = 0;
    TaskInfo info;
    std::shared_ptr<JobProgress> progress;
    std::chrono::steady_clock::time_point started;
    // Polls the work's channel: none while it runs, else its end to carry out.
    std::move_only_function<std::optional<TaskFinish>()> take;
    JobThread thread;
};

struct TaskBoard {
    std::vector<Task> tasks;  // in the order they started
    TaskId next_id = 1;
};

// Puts a job on the board; once it ends, done(AppState&, std::optional<T>)
// runs on the UI thread: none when the work was cancelled or failed without a
// word.
template <class T, class Done>
TaskId add_job(TaskBoard& board, TaskInfo info, Job<T> job, Done done) {
    Task task{board.next_id++, std::move(info), job.progress, job.started, {}, std::move(job.thread)};
    task.take = [receiver = std::move(job.receiver),
                 done = std::move(done)]() mutable -> std::optional<TaskFinish> {
        std::optional<T> result;
        if (receiver.try_receive(result) == PollState::Pending) return std::nullopt;
        return TaskFinish([done = std::move(done), result = std::move(result)](AppState* app) mutable {
            done(*app, std::move(result));
        });
    };
    board.tasks.push_back(std::move(task));
    return board.tasks.back().id;
}

// Starts work(JobProgress&) -> std::optional<T> on its own thread, as a task.
template <class T, class Work, class Done>
TaskId add_task(TaskBoard& board, TaskInfo info, Work work, Done done) {
    Job<T> job = start_job<T>(info.label, std::move(work));
    return add_job<T>(board, std::move(info), std::move(job), std::move(done));
}

// The first task of the kind (about the scan, if one is given), if any runs.
const Task* find_task(const TaskBoard& board, TaskKind kind, ScanKey scan = NO_SCAN);
Task* find_task(TaskBoard& board, TaskKind kind, ScanKey scan = NO_SCAN);
// Drops the tasks of the kind (about the scan, if given): they are cancelled.
void drop_tasks(TaskBoard& board, TaskKind kind, ScanKey scan = NO_SCAN);

// Whether a task's work reads `data` (other than `except`).
bool tree_in_use(const TaskBoard& board, const ScanData* data, const Task* except = nullptr);

// Whether a task whose end corrects `data` is on the board: the tree may
// change before a task started now would be done reading it.
bool correction_pending(const TaskBoard& board, const ScanData* data);

// Carries out the end of every task of `app`'s board that has ended, without
// waiting. A correction of a tree waits while another task reads that tree,
// and corrections of one tree land in the order they started: a move to the
// trash asked for during a refresh applies to the tree the refresh grafted.
void poll_tasks(TaskBoard& board, AppState& app);
// Closing the window: every task is told to stop and its thread joined.
void stop_all_tasks(TaskBoard& board);
