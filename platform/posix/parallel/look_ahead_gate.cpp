#include "platform/posix/parallel/look_ahead_gate.h"

#include <sched.h>

#include <ctime>

#include "platform/posix/process/signal_endings.h"

namespace voskarin::posix {

// Every thread takes the lock for a moment per directory.
std::unique_lock<std::mutex> look_ahead_gate::lock() {
    for (int tries = 0; tries < lock_tries_before_sleeping; ++tries)
        if (mutex_.try_lock()) return std::unique_lock(mutex_, std::adopt_lock);
    return std::unique_lock(mutex_);
}

void look_ahead_gate::ready(directory_node& node, after_unlock& todo) const {
    node.ready = true;
    todo.wake_writer = writer_waits_for_any_ || writer_waits_for_ == &node;
}

// Waking workers costs more than the work of a small directory.
void look_ahead_gate::plan_waking(size_t new_work, after_unlock& todo) const {
    if (new_work >= idle_workers_)
        todo.wake_all_workers = idle_workers_ > 0;
    else
        todo.workers_to_wake = new_work;
}

// A worker held back by the bound says so before it looks a last time,
// so that one letting go of the bound meanwhile either sees it or leaves
// room it sees.
bool look_ahead_gate::wait_for_work(std::unique_lock<std::mutex>& lock) {
    while (!over() && !may_take_more()) {
        if (!stack_.empty() && !has_room()) {
            workers_held_back_ = true;
            if (may_take_more()) break;
        }
        ++idle_workers_;
        work_waiting_.wait(lock);
        --idle_workers_;
    }
    return !over();
}

bool look_ahead_gate::wait_for_a_descriptor(std::unique_lock<std::mutex>& lock) {
    if (open_ < descriptors_ || in_flight_ == 0) return false;
    writer_waits_for_any_ = true;
    node_ready_.wait(lock);
    writer_waits_for_any_ = false;
    return true;
}

void look_ahead_gate::carry_out(const after_unlock& todo) {
    if (todo.wake_all_workers)
        work_waiting_.notify_all();
    else
        for (size_t woken = 0; woken < todo.workers_to_wake; ++woken) work_waiting_.notify_one();
    if (todo.wake_writer) node_ready_.notify_one();
}

void look_ahead_gate::descriptor_unpinned() {
    --open_;
    wake_held_back_workers();
}

void look_ahead_gate::written(size_t bytes, bool counted_ahead) {
    held_bytes_ -= bytes;
    if (counted_ahead) --ahead_;
    wake_held_back_workers();
}

// Not at every directory written: a wake-up costs more than the work of
// a small directory.
bool look_ahead_gate::free_enough_to_wake() const {
    return ahead_ <= bound_.directories * held_back_wake_quarters / 4 &&
           held_bytes_ <= bound_.held_bytes * held_back_wake_quarters / 4 && open_ < descriptors_;
}

void look_ahead_gate::wake_held_back_workers() {
    if (!workers_held_back_ || !free_enough_to_wake()) return;
    {
        std::unique_lock held = lock();
        if (!workers_held_back_) return;
        workers_held_back_ = false;
    }
    work_waiting_.notify_all();
}

// The directory is most often being swept: the writer looks again for a
// little while before it sleeps until a worker wakes it for that
// directory alone. A stopped worker still makes its directory ready; only
// one a fault stopped for good never does, and then the writer waits no
// more.
bool look_ahead_gate::wait_until_ready(const directory_node& node) {
    for (int tries = 0; tries < writer_yields_before_sleeping; ++tries) {
        if (node.ready) return true;
        sched_yield();
    }
    std::unique_lock held = lock();
    writer_waits_for_ = &node;
    const auto ready = [&node] { return bool(node.ready); };
    while (!ready() && !(stop_ && a_thread_faulted())) node_ready_.wait(held);
    writer_waits_for_ = nullptr;
    return ready();
}

// A thread stopped by a fault may hold the lock for good: it is waited
// for a moment only, and then the others are woken without it, so the
// thread that waits for signals goes back to waiting for them.
void look_ahead_gate::stop() {
    stop_ = true;
    std::unique_lock held(mutex_, std::defer_lock);
    const timespec moment{0, long(std::chrono::nanoseconds(stop_lock_moment).count())};
    for (int tries = 0; tries < stop_lock_tries && !held.try_lock(); ++tries) nanosleep(&moment, nullptr);
    work_waiting_.notify_all();
    node_ready_.notify_all();
}

void look_ahead_gate::finish() {
    std::lock_guard held(mutex_);
    finished_ = true;
    work_waiting_.notify_all();
}

}  // namespace voskarin::posix
