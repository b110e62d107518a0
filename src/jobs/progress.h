#pragma once

// What every background job reports while it runs, and how it is told to stop.
// Engines and analyses take it without knowing anything else of jobs.

#include <atomic>
#include <cstdint>
#include <string>

// Shared by the job's thread, which writes the counters, and the UI, which
// reads them and may set `cancel`. No ordering between fields is needed: each
// is read on its own.
struct JobProgress {
    std::atomic<std::uint64_t> done{0};   // items: entries listed, records read, files hashed
    std::atomic<std::uint64_t> total{0};  // items expected; 0 while unknown
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<bool> cancel{false};
    // Set with `cancel` by whoever wants what the job did so far rather than
    // nothing: a job that can, ends early with its partial result.
    std::atomic<bool> keep_partial{false};
    std::string label;  // what the job does; set before it starts, read-only afterwards
};
