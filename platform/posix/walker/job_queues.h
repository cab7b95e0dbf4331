// The queues between the owner of a walk and its workers: jobs go out,
// results come back, each task whole (directory_job.h). One mutex keeps
// both, and it is held for a queue's change alone, never across a system
// call; the owner reads the queues' sizes without it, to leave it alone
// while there is nothing to take or no room to give. Each queue is first
// in, first out: a task is taken in the exact order it was added. The
// job queue has room for a few jobs at once, so that what the owner hands
// out stays near the order of writing; how far the walk runs ahead of the
// writer is the owner's to bound (look_ahead).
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

// The workers of a walk: those it starts with, and the most it may have
// while its directories are read from the disk.
struct worker_count {
    unsigned first = 1;
    unsigned most = 1;
};

// Starts one more worker for a walk whose jobs wait for the disk.
class worker_starter {
public:
    /// False where no more may be started.
    virtual bool start_one() = 0;

protected:
    ~worker_starter() = default;
};

// What the walk holds ahead of the writer.
struct walk_counts {
    size_t ahead = 0;       // directories handed out and not yet written
    size_t held_bytes = 0;  // of lines come back and not yet written
    size_t in_flight = 0;   // jobs handed out whose results are not back
};

// Once the walk has run as far ahead as the bound allows, it is held
// back until the share in use is down to this many parts in four: waking
// a worker costs more than the work of a small directory.
inline constexpr size_t held_back_resume_quarters = 3;

/// Whether one more job may be handed out, from a walk held back (at the
/// bound until it is down to three quarters of it) or not.
inline bool may_hand_out(const walk_counts& counts, const look_ahead& bound, bool held_back = false) {
    if (!held_back) return counts.ahead < bound.directories && counts.held_bytes < bound.held_bytes;
    return counts.ahead <= bound.directories * held_back_resume_quarters / 4 &&
           counts.held_bytes <= bound.held_bytes * held_back_resume_quarters / 4;
}

// Tasks in the order they were added, linked through their `next`.
class task_fifo {
public:
    void push(directory_task& task);
    directory_task* pop();
    /// Takes `task` out wherever it stands; false when it is not here.
    bool remove(directory_task& task);
    /// Moves every task of `other` to the end of this one.
    void append(task_fifo& other);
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
    /// How many more jobs the queue takes now.
    size_t room();
    /// Whether the jobs waiting are down to three quarters of the room:
    /// jobs handed out a few at a time would cost the owner a visit to
    /// the mutex each.
    bool wants_jobs() const { return jobs_waiting_.load(std::memory_order_relaxed) <= job_room_ * 3 / 4; }
    /// Queues the jobs of `batch`, in its order, waking as many waiting
    /// workers as there are jobs; stopping, it takes none and leaves
    /// them in `batch`.
    void offer(task_fifo& batch);
    /// A job no worker has taken yet, taken out for the owner to run: false
    /// when a worker holds it, or it is back.
    bool take_back(directory_task& task);
    /// The first of the jobs waiting, taken out (the walk is stopping).
    directory_task* take_back_first();
    /// Every result come back, moved to the end of `into`.
    void take_results(task_fifo& into);
    /// Sleeps until `task` is back (any task, when null), or the workers
    /// run low on jobs while results wait (more can be handed out), or,
    /// once the walk is stopping, until a thread was stopped by a fault
    /// (its result will never come).
    void wait_for(const directory_task* task);

    /// From any thread: no more jobs are handed out, and every waiter
    /// wakes. A thread a fault stopped may hold the mutex for good: it is
    /// waited for a moment only.
    void stop();
    /// The walk is over: the workers leave.
    void finish();

    // The workers' side.
    /// Hands back `done` (when there is one), then sleeps until a job is
    /// queued; null once the walk is over or stopping.
    directory_task* next_job(directory_task* done);

private:
    std::unique_lock<std::mutex> lock();
    /// Under the mutex: the jobs waiting are down to a quarter of the room.
    bool running_low() const { return jobs_.size() <= job_room_ / 4; }
    /// Under the mutex: the first job waiting, taken out.
    directory_task* pop_job();

    std::mutex mutex_;
    std::condition_variable job_queued_;
    std::condition_variable result_back_;
    task_fifo jobs_;
    task_fifo results_;
    const size_t job_room_;
    // The queues' sizes, changed under the mutex, read by the owner
    // without it: a look out of date only puts off what the owner does.
    std::atomic<size_t> jobs_waiting_{0};
    std::atomic<bool> results_waiting_{false};
    size_t idle_workers_ = 0;
    bool owner_waits_ = false;
    const directory_task* owner_waits_for_ = nullptr;  // null: any
    bool over_ = false;
    std::atomic<bool> stopping_{false};  // set without the mutex when a fault holds it
};

}  // namespace voskarin::posix
