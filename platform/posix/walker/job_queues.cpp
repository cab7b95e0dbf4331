#include "platform/posix/walker/job_queues.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "platform/posix/process/signal_endings.h"

namespace voskarin::posix {
namespace {

// Stopping, the mutex is tried this many moments at most: a thread a
// fault stopped may hold it for good.
inline constexpr int stop_lock_tries = 100;
inline constexpr std::chrono::milliseconds stop_lock_moment{1};
// A thread that finds the lock taken tries again this many times before
// it sleeps.
inline constexpr int lock_tries_before_sleeping = 200;

}  // namespace

void task_fifo::push(directory_task& task) {
    task.next = nullptr;
    if (last_ != nullptr)
        last_->next = &task;
    else
        first_ = &task;
    last_ = &task;
    ++count_;
}

directory_task* task_fifo::pop() {
    directory_task* first = first_;
    if (first == nullptr) return nullptr;
    first_ = first->next;
    if (first_ == nullptr) last_ = nullptr;
    first->next = nullptr;
    --count_;
    return first;
}

void task_fifo::append(task_fifo& other) {
    if (other.first_ == nullptr) return;
    if (last_ != nullptr)
        last_->next = other.first_;
    else
        first_ = other.first_;
    last_ = other.last_;
    count_ += other.count_;
    other.first_ = other.last_ = nullptr;
    other.count_ = 0;
}

bool task_fifo::remove(directory_task& task) {
    directory_task* before = nullptr;
    for (directory_task* at = first_; at != nullptr; before = at, at = at->next) {
        if (at != &task) continue;
        (before != nullptr ? before->next : first_) = at->next;
        if (last_ == at) last_ = before;
        at->next = nullptr;
        --count_;
        return true;
    }
    return false;
}

// The lock is held for a moment at a time: a thread that finds it taken
// tries again a little before it sleeps, as sleeping and waking cost more.
std::unique_lock<std::mutex> job_queues::lock() {
    for (int tries = 0; tries < lock_tries_before_sleeping; ++tries)
        if (mutex_.try_lock()) return std::unique_lock(mutex_, std::adopt_lock);
    return std::unique_lock(mutex_);
}

// Without the mutex: only the owner adds jobs, so a count out of date is
// one that workers have since taken from, and the room is at least what
// it tells.
size_t job_queues::room() {
    const size_t waiting = jobs_waiting_.load(std::memory_order_relaxed);
    return stopping_ || waiting >= job_room_ ? 0 : job_room_ - waiting;
}

// Only waiting workers are woken, one for each job.
void job_queues::offer(task_fifo& batch) {
    size_t wake = 0;
    {
        std::unique_lock held = lock();
        if (stopping_) return;
        wake = std::min(idle_workers_, batch.size());
        jobs_.append(batch);
        jobs_waiting_.store(jobs_.size(), std::memory_order_relaxed);
    }
    if (wake == 1)
        job_queued_.notify_one();
    else if (wake > 1)
        job_queued_.notify_all();
}

bool job_queues::take_back(directory_task& task) {
    std::unique_lock held = lock();
    const bool taken = jobs_.remove(task);
    jobs_waiting_.store(jobs_.size(), std::memory_order_relaxed);
    return taken;
}

directory_task* job_queues::take_back_first() {
    std::unique_lock held = lock();
    return pop_job();
}

// The owner looks for results at every turn, most often finding none:
// only a look that finds some takes the mutex. One that comes too early
// finds them at the next turn, or when it waits, under the mutex.
void job_queues::take_results(task_fifo& into) {
    if (!results_waiting_.load(std::memory_order_relaxed)) return;
    std::unique_lock held = lock();
    into.append(results_);
    results_waiting_.store(false, std::memory_order_relaxed);
}

directory_task* job_queues::pop_job() {
    directory_task* job = jobs_.pop();
    jobs_waiting_.store(jobs_.size(), std::memory_order_relaxed);
    return job;
}

void job_queues::wait_for(const directory_task* task) {
    std::unique_lock held = lock();
    const auto back = [&] { return task != nullptr ? task->back : !results_.empty(); };
    owner_waits_ = true;
    owner_waits_for_ = task;
    while (!back() && !(running_low() && !results_.empty()) && !(stopping_ && a_thread_faulted()))
        result_back_.wait(held);
    owner_waits_ = false;
    owner_waits_for_ = nullptr;
}

void job_queues::stop() {
    std::unique_lock held(mutex_, std::defer_lock);
    const timespec moment{0, long(std::chrono::nanoseconds(stop_lock_moment).count())};
    for (int tries = 0; tries < stop_lock_tries && !held.try_lock(); ++tries) nanosleep(&moment, nullptr);
    stopping_ = true;
    if (held.owns_lock()) held.unlock();
    job_queued_.notify_all();
    result_back_.notify_all();
}

void job_queues::finish() {
    {
        std::unique_lock held = lock();
        over_ = true;
    }
    job_queued_.notify_all();
}

// The owner is woken for the task it waits for, or when the workers are
// running out of jobs: it has results to make more from, and its waking
// takes a while, which the jobs left cover.
directory_task* job_queues::next_job(directory_task* done) {
    std::unique_lock held = lock();
    bool wake_owner = false;
    if (done != nullptr) {
        done->back = true;
        results_.push(*done);
        results_waiting_.store(true, std::memory_order_relaxed);
        wake_owner = owner_waits_ && (owner_waits_for_ == done || owner_waits_for_ == nullptr || running_low());
    }
    if (wake_owner) result_back_.notify_one();
    ++idle_workers_;
    while (jobs_.empty() && !over_ && !stopping_) job_queued_.wait(held);
    --idle_workers_;
    return over_ || stopping_ ? nullptr : pop_job();
}

}  // namespace voskarin::posix
