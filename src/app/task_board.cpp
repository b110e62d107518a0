/*
 * Keeps the background tasks in the order they started, finds and cancels them by kind and scan,
 * and each frame hands finished results to their end callbacks. A task that corrects a tree waits
 * while any other task reads that tree. It also waits while an earlier correction of the same tree
 * is still on the board.
 */
#include "app/task_board.h"

#include <algorithm>


namespace {

bool matches(const Task& t, TaskKind kind, ScanKey scan) {
    // NO_SCAN matches a task of any scan.
    return t.info.kind == kind && (scan == NO_SCAN || t.info.target.scan == scan);
}

}  // namespace

const Task* find_task(const TaskBoard& board, TaskKind kind, ScanKey scan) {
    for (const Task& t : board.tasks)
        if (matches(t, kind, scan)) return &t;
    return nullptr;
}

Task* find_task(TaskBoard& board, TaskKind kind, ScanKey scan) {
    // Reuses the const search. The board is not const here, so the element found may be changed.
    return const_cast<Task*>(find_task(std::as_const(board), kind, scan));
}

void drop_tasks(TaskBoard& board, TaskKind kind, ScanKey scan) {
    std::erase_if(board.tasks, [&](const Task& t) {
        if (!matches(t, kind, scan)) return false;
        // Cancelled before it leaves the board, so the job still running sees the flag.
        t.progress->cancel = true;  // also for work whose thread is not the task's own
        return true;
    });
}

// `except` lets a task ask whether any other task reads the tree, without counting itself.
bool tree_in_use(const TaskBoard& board, const ScanData* data, const Task* except) {
    if (!data) return false;
    return std::any_of(board.tasks.begin(), board.tasks.end(),
                       [&](const Task& t) { return &t != except && t.info.reads.get() == data; });
}

bool correction_pending(const TaskBoard& board, const ScanData* data) {
    if (!data) return false;
    return std::any_of(board.tasks.begin(), board.tasks.end(), [&](const Task& t) {
        return t.info.corrects_tree && t.info.target.data.lock().get() == data;
    });
}

void poll_tasks(TaskBoard& board, AppState& app) {
    reap_finished_jobs();
    for (std::size_t i = 0; i < board.tasks.size();) {
        Task& task = board.tasks[i];
        if (task.info.corrects_tree) {
            const ScanData* data = task.info.target.data.lock().get();
            // The board is in the order the tasks started.
            const auto earlier = board.tasks.begin() + static_cast<std::ptrdiff_t>(i);
            // A correction runs only after every reader of its tree and every earlier correction
            // of it. This keeps corrections of one tree in their start order.
            const bool waits = tree_in_use(board, data, &task) ||
                               (data && std::any_of(board.tasks.begin(), earlier, [&](const Task& t) {
                                    return t.info.corrects_tree && t.info.target.data.lock().get() == data;
                                }));
            if (waits) {
                ++i;
                continue;
            }
        }
        std::optional<TaskFinish> finish = task.take();
        // Only a finished task gives an end; the others stay for a later frame.
        if (!finish) {
            ++i;
            continue;
        }
        // Off the board before its end runs, which may start or drop tasks.
        const Task ended = std::move(task);
        // After the erase the next task sits at index i, so i is not advanced.
        board.tasks.erase(board.tasks.begin() + static_cast<std::ptrdiff_t>(i));
        (*finish)(&app);
    }
}

void stop_all_tasks(TaskBoard& board) {
    // Empties the board, then waits for every job thread to end.
    board.tasks.clear();
    join_all_jobs();
}
