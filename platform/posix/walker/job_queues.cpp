#include "platform/posix/walker/job_queues.h"

#include <chrono>
#include <ctime>

#include "platform/posix/process/signal_endings.h"

namespace voskarin::posix {
namespace {

// Stopping, the mutex is tried this many moments at most: a thread a
// fault stopped may hold it for good.
inline constexpr int stop_lock_tries = 100;
inline constexpr std::chrono::milliseconds stop_lock_moment{1};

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

bool job_queues::has_room() {
    std::lock_guard held(mutex_);
    return !stopping_ && jobs_.size() < job_room_;
}

// A worker is woken only when one waits, and only one for each job.
bool job_queues::offer(directory_task& task) {
    bool wake = false;
    {
        std::lock_guard held(mutex_);
        if (stopping_ || jobs_.size() >= job_room_) return false;
        jobs_.push(task);
        wake = idle_workers_ > 0;
    }
    if (wake) job_queued_.notify_one();
    return true;
}

bool job_queues::take_back(directory_task& task) {
    std::lock_guard held(mutex_);
    return jobs_.remove(task);
}

directory_task* job_queues::take_back_first() {
    std::lock_guard held(mutex_);
    return jobs_.pop();
}

directory_task* job_queues::next_result(bool wait) {
    std::unique_lock held(mutex_);
    owner_waits_ = true;
    while (wait && results_.empty() && !(stopping_ && a_thread_faulted())) result_back_.wait(held);
    owner_waits_ = false;
    return results_.pop();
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
        std::lock_guard held(mutex_);
        over_ = true;
    }
    job_queued_.notify_all();
}

directory_task* job_queues::next_job() {
    std::unique_lock held(mutex_);
    ++idle_workers_;
    while (jobs_.empty() && !over_ && !stopping_) job_queued_.wait(held);
    --idle_workers_;
    return over_ || stopping_ ? nullptr : jobs_.pop();
}

void job_queues::hand_back(directory_task& task) {
    bool wake = false;
    {
        std::lock_guard held(mutex_);
        results_.push(task);
        wake = owner_waits_;
    }
    if (wake) result_back_.notify_one();
}

}  // namespace voskarin::posix
