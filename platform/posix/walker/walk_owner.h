// The owner of a walk: the thread that called it. It alone holds the tree
// of directories, the order of work, every descriptor in the cache and
// every pin on one, and it alone writes, in the sweep's order. Workers
// only run jobs (directory_job.h); the owner hands each out whole through
// the queues (job_queues.h) and takes the result back whole. Who owns
// what: the owner, everything; a job or a result, whoever holds it.
//
//   the owner                              queues           workers
//
//   hands out the first child not yet  --> [job] [job] -->  open below the
//   handed out of the first directory                       parent, prove,
//   to write (the top of the work                           list, sweep into
//   order), the parent pinned meanwhile                     held lines
//   takes each result back: holds its  <--   [result]  <--  hand it back
//   descriptor, puts it in the work
//   order; writes depth first, in
//   listing order; when the directory
//   it waits for is still queued, runs
//   that job itself
//
// A directory without subdirectories is done with once its result is
// back: its descriptor goes out again with a later job, a batch at a
// time, for the worker to close, as one call closes a stretch of them and
// the owner is the walk's narrowest point.
//
// The task of a directory let go is used again for a later job, with the
// room its texts kept: memory a worker allocated is then filled again,
// not freed by the owner, whose free of another thread's memory takes
// that thread's lock. Where most results come back having waited as long
// as a read from the disk, the owner has one more worker started.
//
// Stopping (an ending signal, standard output failed), it hands out
// nothing more, takes back what no worker took, waits for every job a
// worker holds (for none once a thread was stopped by a fault, whose job
// will never come back), and writes what came back, in order.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/walk/descriptor_cache.h"
#include "platform/posix/walker/directory_job.h"
#include "platform/posix/walker/held_lines.h"
#include "platform/posix/walker/job_queues.h"

namespace voskarin::posix {

// One directory of the walk, from the moment its job is made until it is
// written with its subtree.
struct directory_node {
    directory_node* parent = nullptr;
    size_t index = 0;  // among the parent's subdirectories
    size_t depth = 0;  // below the drive root
    // Its job, then its result: with the queues or a worker while `out`.
    std::unique_ptr<directory_task> task;
    bool out = false;
    bool ready = false;    // its result is back, or it was run by the owner
    bool written = false;  // with its subtree: let go at its parent's next turn
    size_t subdirectory_count = 0;
    size_t next_to_hand_out = 0;
    size_t in_flight = 0;        // of its subdirectories' jobs
    size_t closing_carried = 0;  // descriptors its job was handed out with to close
    size_t next_to_write = 0;
    // The subdirectories handed out and not yet let go, in listing order,
    // each holding the next: a node is made only as it is handed out.
    std::unique_ptr<directory_node> first_child;
    directory_node* last_child = nullptr;
    std::unique_ptr<directory_node> next_sibling;

    directory_result& result() { return task->result; }
    ~directory_node() { release_subtree(); }
    /// The children are let go one after the other, not each inside the
    /// one before.
    void release_subtree() {
        while (first_child) first_child = std::move(first_child->next_sibling);
    }
};

/// A node with its task, room for any name in its job; null when the
/// memory cannot be had.
std::unique_ptr<directory_node> new_node();

/// Whether the subdirectories still to be handed out of `a` come before
/// those of `b` in the order they are written: a directory's subtree
/// before the subdirectories that follow it.
bool written_before(const directory_node& a, const directory_node& b);

// The directories whose subdirectories are still to be handed out, in the
// order they will be written, the first on top.
class work_order {
public:
    /// Puts `node` in its place, most often on top; false when there is
    /// no room for it.
    bool add(directory_node& node);
    /// Takes `node` off, most often from the top.
    void leave(const directory_node& node);
    bool empty() const { return held_.empty(); }
    directory_node& top() const { return *held_.back(); }
    /// From the bottom, the directory highest up the tree first.
    auto begin() const { return held_.begin(); }
    auto end() const { return held_.end(); }

private:
    std::vector<directory_node*> held_;
};

class walk_owner {
public:
    walk_owner(const walk_context& walk, descriptor_cache& cache, job_queues& queues, look_ahead bound,
               worker_starter& more_workers);
    /// Walks below `start`, swept already, its descriptor held in the
    /// cache, writing into `out` in order. Its text is `start_host_path`
    /// on the host.
    void run(directory_node& start, const std::string& start_host_path, sweep_results& out);
    /// The nodes kept to the end are let go one after the other.
    ~walk_owner();

private:
    // Handing out and taking back (walk_owner.cpp).
    void hand_out_jobs();
    directory_node* next_child(directory_node& parent);
    void make_job(directory_node& parent, directory_node& child);
    void take_results();
    void take_back(directory_node& child);
    void run_here(directory_node& child);
    void run_taken_back(directory_node& child);
    void forget_job(directory_node& child);
    void let_go_if_all_open(directory_node& node);
    void count_wait(bool waited);
    // Descriptors to be closed, handed out with jobs (walk_owner.cpp).
    bool make_room_for_one();
    size_t descriptors_pending() const { return counts_.in_flight + to_close_.size() + closing_out_; }
    void close_later(int fd);
    void hand_out_closing(directory_node& child);
    void closing_back(directory_node& child);
    void close_here();
    bool stopping() const { return walk_.search.stopping(); }

    // Writing in order (in_order_writer.cpp).
    directory_node* turn_of(directory_node& node, console& out);
    bool wait_for(directory_node& child);
    void leave_the_rest(directory_node& node);
    void write_node(directory_node& node, sweep_results& out);
    void forget(directory_node& node, console& out);
    void settle(directory_node& node, console& out);
    void let_go(std::unique_ptr<directory_node> node);
    std::unique_ptr<directory_node> made_node();
    void drain();

    const walk_context& walk_;
    descriptor_cache& cache_;
    job_queues& queues_;
    const look_ahead bound_;
    worker_starter& more_workers_;
    // Of the last results taken back: how many, and how many waited.
    size_t results_counted_ = 0;
    size_t results_waited_ = 0;
    // Leaves' descriptors, counted in the cache's capacity until closed:
    // waiting here, or handed out with jobs not yet back.
    std::vector<int> to_close_;
    size_t closing_out_ = 0;
    closing_run closer_{descriptors_handed_out_to_close};
    directory_node* start_ = nullptr;
    work_order order_;
    walk_counts counts_;
    bool held_back_ = false;                 // at the look-ahead's bound, until it is down to three quarters
    std::unique_ptr<directory_node> spare_;  // made before it is needed
    // Tasks of directories let go, to be used again: a worker then fills
    // the room its texts kept instead of allocating, and the owner frees
    // nothing another thread allocated.
    std::vector<std::unique_ptr<directory_task>> tasks_again_;
    written_paths host_paths_;
    // Once the owner gave up on a job a faulted thread held, that job may
    // still name its parent: from then on no node is let go before the
    // walk ends.
    bool gave_up_ = false;
    std::unique_ptr<directory_node> kept_to_the_end_;  // each holding the next
};

}  // namespace voskarin::posix
