#pragma once

// A background job: one thread, one result over a one-shot channel, and one
// progress record the UI reads while it runs. Scans, and later deletions,
// exports, searches and analyses, all run as jobs, so the status bar lists
// them from one place and closing the window stops them all.
//
// A job nobody waits for any more (its record dropped: a rescan replaced it,
// the user stopped it) is cancelled, and its thread is joined once it ends,
// never detached: join_all_jobs at exit waits for the last of them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "jobs/one_shot.h"
#include "jobs/progress.h"

// The thread of a job. Dropped while the job still runs, it cancels the job and
// hands the thread over to be joined when it ends.
struct JobThread {
    std::thread thread;
    std::shared_ptr<JobProgress> progress;
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);

    JobThread() = default;
    JobThread(JobThread&&) noexcept = default;
    JobThread& operator=(JobThread&& other) noexcept;
    ~JobThread();
};

template <class T>
struct Job {
    OneShotReceiver<T> receiver;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::shared_ptr<JobProgress> progress = std::make_shared<JobProgress>();
    JobThread thread;
};

// Runs work(JobProgress&) -> std::optional<T> on a new thread; a result is
// sent, nothing (a cancelled job) closes the channel without a message. So
// does an exception, which would otherwise end the program from a thread no
// one can catch it on: the work's own errors are values, this is what is left
// (running out of memory).
template <class T, class Work>
Job<T> start_job(std::string label, Work work) {
    auto [sender, receiver] = make_one_shot<T>();
    Job<T> job{std::move(receiver), std::chrono::steady_clock::now(), std::make_shared<JobProgress>(), JobThread{}};
    job.progress->label = std::move(label);
    job.thread.progress = job.progress;
    job.thread.thread = std::thread([sender = std::move(sender), progress = job.progress,
                                     finished = job.thread.finished, work = std::move(work)]() mutable {
        try {
            if (std::optional<T> result = work(*progress)) sender.send(std::move(*result));
        } catch (...) {
        }
        finished->store(true);
    });
    return job;
}

// A job with no thread of its own, whose result comes from whoever holds the
// channel's sender (a tree built elsewhere, a test's result).
template <class T>
Job<T> job_from(OneShotReceiver<T> receiver) {
    return Job<T>{std::move(receiver), std::chrono::steady_clock::now(), std::make_shared<JobProgress>(), JobThread{}};
}

// A finished job's result, the job dropped; none while it runs (the job is
// kept) or when it ended without a word (the job is dropped).
template <class T>
std::optional<T> take_result(std::optional<Job<T>>& job) {
    if (!job) return std::nullopt;
    std::optional<T> result;
    if (job->receiver.try_receive(result) == PollState::Pending) return std::nullopt;
    job.reset();
    return result;
}

// Joins the handed-over threads that have ended; cheap, for every frame.
void reap_finished_jobs();
// Waits for every handed-over thread. Callers cancel and drop their jobs first.
void join_all_jobs();
// Handed-over threads not joined yet.
std::size_t retired_job_threads();
