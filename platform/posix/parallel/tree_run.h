// One parallel sweep of one tree: the workers' side (tree_run.cpp) and
// the writer's in-order flush (in_order_writer.cpp), over the LIFO work
// stack and the look-ahead gate.
//
// Who owns what. "The lock" is the gate's one mutex; an atomic field is
// read without it.
//
//   field                        written by                  read by             kept
//   the work stack               workers, the writer         workers, writer     under the lock
//   node.next_to_take            the thread taking a child   workers, writer     under the lock
//   node.first_child,            takers (appended); the      workers, writer     under the lock
//     last_child, next_sibling   writer (let go)
//   node.subdirectories          its sweeper; each name      takers              under the lock
//                                taken out by its taker
//   node.subdirectory_count      its sweeper                 workers, writer     fixed once ready
//   node.written                 the writer alone            the writer          -
//   node.level.moves_known       its opener; the writer      children's openers  with level.fd
//                                reaching it again
//   node.level.fd                its opener; the cache       whoever pinned it   the cache's lock;
//                                giving it back, reopening   (without the lock)  a pin keeps it
//                                it, releasing it
//   node.level's cache fields    the cache                   the cache           the cache's lock
//   node.text                    its sweeper; let go under   children's openers  under the lock;
//                                the lock                    (without the lock)  `opening` > 0
//                                                                                keeps it
//   node.opening                 takers (+), openers (-)     openers             atomic
//   node.all_taken               takers, the writer          openers             atomic
//   node.ready                   its sweeper, last of all    the writer          atomic
//   node.lines, closing,         its sweeper, then the       the writer          handed over
//     counters, totals,          writer                                          by `ready`
//
//   node.next_to_write           the writer alone            the writer          -
//   gate: ahead, held bytes,     any thread                  any thread          atomic
//     open, workers_held_back
//   gate: in_flight, finished,   any thread                  any thread          under the lock
//     idle_workers,
//     writer_waits_for(_any)
//   the stop (deleting_stopped)  the signal watch, failed    every thread        atomic
//                                output
//   writer_spare_, gave_up_,     the writer alone            the writer          -
//     kept_to_the_end_
//   watch_ (its own lock)        every thread                every thread        the watch's
//   cache_ (its own lock)        every thread                every thread        the cache's
//
// The counts grow under the lock and fall wherever something is let go,
// which is why they are atomic. A run ends in one of three ways: the
// writer reaches the start again (finish), a stop (an ending signal or
// failed output: workers leave at their next visit to the lock). Once
// stopping, the writer gives up on a directory a stopped worker never
// makes ready: it skips that one, waits for no other, and writes every
// later directory that is ready.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "platform/posix/drives/host_paths.h"
#include "platform/posix/files/posix_dos.h"
#include "platform/posix/parallel/directory_node.h"
#include "platform/posix/parallel/look_ahead_gate.h"
#include "platform/posix/parallel/work_stack.h"
#include "platform/posix/process/sweep_stop.h"
#include "platform/posix/walk/ancestor_watch.h"
#include "platform/posix/walk/descriptor_cache.h"

namespace voskarin::posix {

class tree_run {
public:
    tree_run(sweep_rules& rules, const posix_dos& dos, text_encoding encoding, const host_drive& drive,
             descriptor_cache& cache, look_ahead bound, size_t piece_bytes);

    void start_at(directory_node& start);
    /// A worker's whole life: take, open, sweep, hand in.
    void work();
    /// The writer's: the tree depth first, in listing order. The start's
    /// directory is `start_host_path` on the host.
    void write_in_order(directory_node& start, const std::string& start_host_path, sweep_results& out);
    void stop() { gate_.stop(); }
    void finish() { gate_.finish(); }
    /// The nodes kept to the end are let go one after the other.
    ~tree_run() {
        while (kept_to_the_end_) kept_to_the_end_ = std::move(kept_to_the_end_->next_sibling);
    }

private:
    // The workers' side.
    directory_node& take_child(directory_node& parent, std::unique_ptr<directory_node> child);
    void open_and_sweep(directory_node& child);
    step_outcome open_child(directory_node& child);
    void done_opening(directory_node& parent, bool entered);
    void done_sweeping(directory_node& node);
    void sweep(directory_node& node);
    void mark_ready(directory_node& node, bool by_worker, after_unlock& todo);
    [[nodiscard]] bool let_go_if_all_open(directory_node& node);

    // The writer's side.
    directory_node* take_turn(directory_node& node, console& out);
    bool ready_in_turn(const directory_node& child);
    directory_node& sweep_in_turn(directory_node& node, std::unique_lock<std::mutex>& lock);
    void leave_the_rest(directory_node& node, std::unique_lock<std::mutex>& lock);
    step_outcome reach_again(directory_node& node);
    void write_node(directory_node& node, sweep_results& out);
    void forget(directory_node& node, console& out);
    void let_go(std::unique_ptr<directory_node> node);

    sweep_rules& rules_;
    const text_encoding encoding_;
    const std::optional<timespec>& spare_after_;
    const directory_identity drive_root_;
    ancestor_watch& watch_;    // whether a directory still lies below the drive root
    descriptor_cache& cache_;  // of every walk's descriptors (its own lock)
    const size_t piece_bytes_;
    directory_node* start_ = nullptr;
    // Set for every sweep once the run must delete nothing more.
    std::atomic<bool>& stop_ = deleting_stopped;

    // Directories with subdirectories to take, the first to be written on top.
    work_stack stack_;
    look_ahead_gate gate_;

    std::unique_ptr<directory_node> writer_spare_;  // made outside the lock
    alignas(cache_line) written_paths host_paths_;  // of the directories written
    // Set once the writer gave up on a directory: a stopped worker may
    // still reach that one and the directories above it, so from then on
    // no node is let go before the run ends.
    bool gave_up_ = false;
    std::unique_ptr<directory_node> kept_to_the_end_;  // each holding the next
};

}  // namespace voskarin::posix
