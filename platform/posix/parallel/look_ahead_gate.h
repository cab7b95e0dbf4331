// The look-ahead gate: backpressure on the workers. It bounds how far they
// run ahead of the writer (directories taken and not yet written, bytes
// of lines held, descriptors held) and owns the run's one lock and both
// of its condition variables: every wait and every wake-up of the sweep
// is here, so no two parts wake each other in a circle.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/posix/parallel/directory_node.h"
#include "platform/posix/parallel/parallel_sweep.h"
#include "platform/posix/parallel/work_stack.h"
#include "platform/posix/process/cache_line.h"
#include "platform/posix/process/sweep_stop.h"

namespace voskarin::posix {

// A thread that finds the lock taken tries again this many times before
// it sleeps, as sleeping and waking cost more than the wait.
inline constexpr int lock_tries_before_sleeping = 200;
// The writer looks this many times for the directory it waits for,
// yielding the processor to the workers, before it sleeps.
inline constexpr int writer_yields_before_sleeping = 4;
// Workers held back by the bound wake once the share of it in use is
// down to this many parts in four.
inline constexpr size_t held_back_wake_quarters = 3;
// Stopping, a thread waits for the lock this many moments at most: one
// stopped by a fault may hold it for good.
inline constexpr int stop_lock_tries = 100;
inline constexpr std::chrono::milliseconds stop_lock_moment{1};

// What a thread does once it has let go of the lock, so that no one
// waits at the lock for a system call: threads to wake.
struct after_unlock {
    size_t workers_to_wake = 0;
    bool wake_all_workers = false;
    bool wake_writer = false;
};

class look_ahead_gate {
public:
    /// Bounds the workers taking from `stack` (kept under this gate's
    /// lock) by `bound` and by `descriptors` pinned.
    look_ahead_gate(const work_stack& stack, look_ahead bound, size_t descriptors)
        : stack_(stack), bound_(bound), descriptors_(descriptors) {}

    /// The run's lock, for the stack and the nodes' shared fields.
    std::unique_lock<std::mutex> lock();

    // Under the lock.
    bool over() const { return finished_ || stop_; }
    bool may_take_more() const { return stack_.can_take() && has_room(); }
    /// The start's descriptor, held from the beginning.
    void start_held() { open_ = 1; }
    /// A directory taken: it is ahead of the writer, and its descriptor
    /// is counted pinned from here on.
    void taken() {
        ++ahead_;
        ++in_flight_;
        ++open_;
    }
    void swept() { --in_flight_; }
    void lines_held(size_t bytes) { held_bytes_ += bytes; }
    /// Marks `node` ready, the last change to it: the writer may look
    /// without the lock.
    void ready(directory_node& node, after_unlock& todo) const;
    /// Only as many workers are woken as there is new work for.
    void plan_waking(size_t new_work, after_unlock& todo) const;
    /// Sleeps while no directory may be taken; false once the run is over.
    bool wait_for_work(std::unique_lock<std::mutex>& lock);
    /// With every descriptor in use and a worker about to give one back,
    /// sleeps until a directory gets ready; false when there is no need.
    bool wait_for_a_descriptor(std::unique_lock<std::mutex>& lock);

    // Without the lock.
    void carry_out(const after_unlock& todo);
    /// A directory's descriptor no longer pinned by the run: its sweep
    /// is done, or it was not opened.
    void descriptor_unpinned();
    /// A directory's `bytes` of lines written, and the directory with them
    /// unless it is the start, which was never counted ahead.
    void written(size_t bytes, bool counted_ahead);
    /// False when `node` did not get ready: the run is stopping, and a
    /// thread was stopped by a fault, which may be the one that took it.
    bool wait_until_ready(const directory_node& node);
    void stop();
    void finish();

    // What the gate decides, each on the counts alone.
    bool has_room() const {
        return ahead_ < bound_.directories && held_bytes_ < bound_.held_bytes && open_ < descriptors_;
    }
    bool free_enough_to_wake() const;
    bool descriptors_all_used() const { return open_ >= descriptors_; }
    size_t directories_ahead() const { return ahead_; }
    size_t bytes_held() const { return held_bytes_; }
    size_t descriptors_held() const { return open_; }

private:
    void wake_held_back_workers();

    const work_stack& stack_;
    const look_ahead bound_;
    const size_t descriptors_;

    // On a cache line of its own, apart from what the threads change
    // around it without the lock.
    alignas(cache_line) std::mutex mutex_;
    std::condition_variable work_waiting_;
    std::condition_variable node_ready_;
    // Set for every sweep once the run must delete nothing more.
    std::atomic<bool>& stop_ = deleting_stopped;
    bool finished_ = false;
    alignas(cache_line) std::atomic<size_t> ahead_{0};  // taken and not yet written
    std::atomic<size_t> held_bytes_{0};                 // of lines swept and not yet written
    // Descriptors the run pins, the start's included: each directory's
    // from its taking until its sweep is done. Those of the directories
    // whose subdirectories are still to be taken are the descriptor
    // cache's, which gives them back as it needs.
    std::atomic<size_t> open_{0};
    size_t in_flight_ = 0;  // taken and not yet ready
    size_t idle_workers_ = 0;
    std::atomic<bool> workers_held_back_{false};  // a worker sleeps for the look-ahead bound
    // What the writer sleeps for: one directory, or any that gets ready.
    const directory_node* writer_waits_for_ = nullptr;
    bool writer_waits_for_any_ = false;
};

}  // namespace voskarin::posix
