// The queues between the owner of a walk and its workers: jobs go out,
// results come back, each task whole (directory_job.h). One mutex keeps
// both, and it is held for a queue's change alone, never across a system
// call. Each queue is first in, first out: a task is taken in the exact
// order it was added. The job queue has room for a few jobs at once, so
// that what the owner hands out stays near the order of writing; how far
// the walk runs ahead of the writer is the owner's to bound (look_ahead).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/posix/walker/directory_job.h"

namespace voskarin::posix {

// How far the walk may run ahead of the writer: directories handed out
// and not yet written, and bytes of their lines held. One directory's
// lines are never split, so a wide directory may hold more on its own.
struct look_ahead {
    size_t directories = 1024;
    size_t held_bytes = 1024 * 1024;
};

// What the walk holds ahead of the writer.
struct walk_counts {
    size_t ahead = 0;       // directories handed out and not yet written
    size_t held_bytes = 0;  // of lines come back and not yet written
    size_t in_flight = 0;   // jobs handed out whose results are not back
};

/// Whether one more job may be handed out.
inline bool may_hand_out(const walk_counts& counts, const look_ahead& bound) {
    return counts.ahead < bound.directories && counts.held_bytes < bound.held_bytes;
}

// Tasks in the order they were added, linked through their `next`.
class task_fifo {
public:
    void push(directory_task& task);
    directory_task* pop();
    /// Takes `task` out wherever it stands; false when it is not here.
    bool remove(directory_task& task);
    bool empty() const { return first_ == nullptr; }
    size_t size() const { return count_; }

private:
    directory_task* first_ = nullptr;
    directory_task* last_ = nullptr;
    size_t count_ = 0;
};

class job_queues {
public:
    /// Room for `job_room` jobs waiting at once.
    explicit job_queues(size_t job_room) : job_room_(job_room < 1 ? 1 : job_room) {}

    // The owner's side.
    /// Whether a job offered now finds room.
    bool has_room();
    /// Queues a job; false when the queue has no room.
    bool offer(directory_task& task);
    /// A job no worker has taken yet, taken out for the owner to run: false
    /// when a worker holds it, or it is back.
    bool take_back(directory_task& task);
    /// The first of the jobs waiting, taken out (the walk is stopping).
    directory_task* take_back_first();
    /// The first result come back; with `wait`, sleeps until one comes,
    /// or, once the walk is stopping, until a thread was stopped by a
    /// fault (its result will never come): null then.
    directory_task* next_result(bool wait);

    /// From any thread: no more jobs are handed out, and every waiter
    /// wakes. A thread a fault stopped may hold the mutex for good: it is
    /// waited for a moment only.
    void stop();
    /// The walk is over: the workers leave.
    void finish();

    // The workers' side.
    /// Sleeps until a job is queued; null once the walk is over or
    /// stopping.
    directory_task* next_job();
    void hand_back(directory_task& task);

private:
    std::mutex mutex_;
    std::condition_variable job_queued_;
    std::condition_variable result_back_;
    task_fifo jobs_;
    task_fifo results_;
    const size_t job_room_;
    size_t idle_workers_ = 0;
    bool owner_waits_ = false;
    bool over_ = false;
    std::atomic<bool> stopping_{false};  // set without the mutex when a fault holds it
};

}  // namespace voskarin::posix
