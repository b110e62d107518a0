#include "jobs/job.h"

#include <mutex>
#include <vector>

namespace {

struct Retired {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
};

std::mutex retired_mutex;
// Joined at the latest when the process ends: a thread still running then
// was cancelled when it was handed over.
struct RetiredThreads {
    std::vector<Retired> list;
    ~RetiredThreads() {
        for (Retired& r : list)
            if (r.thread.joinable()) r.thread.join();
    }
};
RetiredThreads retired;

}  // namespace

JobThread& JobThread::operator=(JobThread&& other) noexcept {
    if (this != &other) {
        JobThread gone(std::move(*this));
        thread = std::move(other.thread);
        progress = std::move(other.progress);
        finished = std::move(other.finished);
    }
    return *this;
}

JobThread::~JobThread() {
    if (!thread.joinable()) return;
    if (progress) progress->cancel = true;
    // The result is no one's any more; the thread ends on its own soon.
    std::lock_guard lock(retired_mutex);
    retired.list.push_back({std::move(thread), std::move(finished)});
}

void reap_finished_jobs() {
    std::vector<Retired> done;
    {
        std::lock_guard lock(retired_mutex);
        for (auto it = retired.list.begin(); it != retired.list.end();) {
            if (it->finished->load()) {
                done.push_back(std::move(*it));
                it = retired.list.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The body has returned; joining waits only for the thread's exit.
    for (Retired& r : done) r.thread.join();
}

void join_all_jobs() {
    std::vector<Retired> all;
    {
        std::lock_guard lock(retired_mutex);
        all.swap(retired.list);
    }
    for (Retired& r : all) r.thread.join();
}

std::size_t retired_job_threads() {
    std::lock_guard lock(retired_mutex);
    return retired.list.size();
}
