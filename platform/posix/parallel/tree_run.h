// One parallel sweep of one tree: the workers' side (tree_run.cpp) and
// the writer's in-order flush (in_order_writer.cpp), over the LIFO work
// stack and the look-ahead gate.
//
// Who owns what. "Lock" is the gate's one mutex; a field marked atomic
// is read without it.
//
//   field                          written by                 read by             kept
//   work_stack (the stack)         worker, writer             worker, writer      under the lock
//   node.next_to_take, children[]  the thread taking a child  all                 under the lock
//   node.subdirectories[i]         the node's sweeper, then   the taker of child  under the lock
//                                  moved out by that taker      i
//   node.level.fd, node.text      the node's sweeper; let    children's openers  under the lock;
//                                    go of, given back and      without the lock   `opening` > 0
//                                    reached again under it                        keeps them
//   node.opening                   takers (+), openers (-)    openers             atomic
//   node.all_taken                 takers, writer             openers             atomic
//   node.ready                     the node's sweeper, last   the writer          atomic
//   node.lines, counters, totals   the node's sweeper, then   the writer          handed over by
//                                    the writer                                   `ready`
//   node.next_to_write             the writer alone           the writer          -
//   gate: ahead, held bytes, open  any thread                 any thread          atomic
//   gate: workers_held_back        any thread                 any thread          atomic
//   gate: in_flight, idle_workers, any thread                 any thread          under the lock
//     finished, writer_waits_for
//   writer_spare_, abandoned_      the writer alone           the writer          -
//
// The counts grow under the lock and fall wherever something is let go,
// which is why they are atomic. A run ends in one of three ways: the
// writer reaches the start again (finish), a stop (an ending signal or
// failed output: workers leave at their next visit to the lock), or the
// writer abandons a directory a stopped worker never made ready.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "platform/posix/files/host_paths.h"
#include "platform/posix/files/posix_dos.h"
#include "platform/posix/parallel/directory_node.h"
#include "platform/posix/parallel/look_ahead_gate.h"
#include "platform/posix/parallel/work_stack.h"
#include "platform/posix/process/sweep_stop.h"

namespace voskarin::posix {

class tree_run {
public:
    tree_run(sweep_rules& rules, const posix_dos& dos, text_encoding encoding, const host_drive& drive,
             size_t descriptors, look_ahead bound, size_t piece_bytes);

    void start_at(directory_node& start);
    /// A worker's whole life: take, open, sweep, hand in.
    void work();
    /// The writer's: the tree depth first, in listing order.
    void write_in_order(directory_node& start, sweep_results& out);
    void stop() { gate_.stop(); }
    void finish() { gate_.finish(); }

private:
    // The workers' side.
    directory_node& take_child(directory_node& parent, std::unique_ptr<directory_node> child);
    void open_and_sweep(directory_node& child);
    void done_opening(directory_node& parent, bool entered);
    void sweep(directory_node& node);
    void mark_ready(directory_node& node, bool by_worker, after_unlock& todo);
    [[nodiscard]] int let_go_if_all_open(directory_node& node);

    // The writer's side.
    directory_node* take_turn(directory_node& node, console& out);
    directory_node& sweep_in_turn(directory_node& node, std::unique_lock<std::mutex>& lock);
    void leave_the_rest(directory_node& node, std::unique_lock<std::mutex>& lock);
    void give_back_a_descriptor(const directory_node& needed);
    bool reach_again(directory_node& node);
    void write_node(directory_node& node, sweep_results& out);
    void forget(directory_node& node);

    sweep_rules& rules_;
    const text_encoding encoding_;
    const std::optional<timespec>& spare_after_;
    const directory_identity drive_root_;
    const std::string root_path_;  // the drive root with every link resolved
    const size_t piece_bytes_;
    directory_node* start_ = nullptr;
    // Set for every sweep once the run must delete nothing more.
    std::atomic<bool>& stop_ = deleting_stopped;

    // Directories with subdirectories to take, the first to be written on top.
    work_stack stack_;
    look_ahead_gate gate_;

    std::unique_ptr<directory_node> writer_spare_;  // made outside the lock
    bool abandoned_ = false;                        // the writer stopped waiting for a directory
};

}  // namespace voskarin::posix
