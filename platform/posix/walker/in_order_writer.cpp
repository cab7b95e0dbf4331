// The owner's side of writing: the in-order flush. It writes depth first,
// in listing order, so what it writes is the same whatever the timing;
// while the directory it waits for is not back, it hands out more work,
// and runs that directory's job itself when no worker took it.
#include "platform/posix/walker/walk_owner.h"

#include <cerrno>

#include "platform/posix/process/signal_endings.h"

namespace voskarin::posix {

// Up each directory's parent once its subdirectories are written.
void walk_owner::run(directory_node& start, const std::string& start_host_path, sweep_results& out) {
    start_ = &start;
    start.ready = true;
    start.subdirectory_count = start.result().subdirectories.size();
    if (start.subdirectory_count > 0 && (stopping() || !order_.add(start))) start.subdirectory_count = 0;
    host_paths_.start(start_host_path);
    write_node(start, out);
    directory_node* node = &start;
    while (node != nullptr) {
        if (node->next_to_write == node->subdirectory_count) {
            directory_node* parent = node == &start ? nullptr : node->parent;
            forget(*node, out.out);
            node = parent;
            continue;
        }
        directory_node* child = turn_of(*node, out.out);
        if (child == nullptr) continue;
        write_node(*child, out);
        if (child->subdirectory_count == 0)
            forget(*child, out.out);
        else
            node = child;
    }
    drain();
}

// The next subdirectory of `node` to write, once it is back. Null when it
// is not to be written: the walk is stopping, and then the subdirectories
// not yet handed out are left; or a faulted thread held its job. One that
// cannot be had for want of memory leaves the rest of `node`, with the
// warning of a directory not searched any further.
directory_node* walk_owner::turn_of(directory_node& node, console& out) {
    std::unique_ptr<directory_node> written;
    if (node.first_child && node.first_child->written) {
        written = std::move(node.first_child);
        node.first_child = std::move(written->next_sibling);
        if (!node.first_child) node.last_child = nullptr;
    }
    let_go(std::move(written));
    // Results are taken when jobs are to be made from them, or the one
    // waited for is not yet known to be back: a few at a time, each would
    // cost a visit to the mutex.
    if (queues_.wants_jobs()) take_results();
    const size_t index = node.next_to_write++;
    if (index == node.next_to_hand_out) {
        // Not handed out yet: the owner takes it itself, and hands out
        // what follows it before running it, which is what a deep chain
        // of single directories needs to go at the sequential sweep's pace.
        if (stopping()) {
            leave_the_rest(node);
            return nullptr;
        }
        if (!spare_) spare_ = made_node();
        if (!spare_) {
            walk_.work.left_further(out, node.result().text, host_paths_.place(), ENOMEM);
            leave_the_rest(node);
            return nullptr;
        }
        ++counts_.ahead;
        directory_node& mine = *next_child(node);
        hand_out_jobs();
        run_here(mine);
    } else {
        hand_out_jobs();
    }
    directory_node& child = *node.first_child;
    if (wait_for(child)) return &child;
    child.written = true;  // given up: none of its subdirectories was handed out
    return nullptr;
}

// Meanwhile more work is handed out, results are taken back as they
// come, and, when nothing is ready, the owner runs the first job no
// worker took itself. Once the walk is stopping, jobs no worker took are
// taken back unrun; only a job a faulted thread held is given up on.
bool walk_owner::wait_for(directory_node& child) {
    for (;;) {
        if (child.ready) return true;
        take_results();
        if (child.ready) return true;
        if (!child.out) {
            if (stopping()) return false;
            run_here(child);
            return true;
        }
        if (queues_.take_back(*child.task)) {
            if (stopping()) {
                forget_job(child);
                return false;
            }
            run_taken_back(child);
            return true;
        }
        hand_out_jobs();
        if (!stopping()) {
            if (directory_task* queued = queues_.take_back_first()) {
                run_taken_back(*static_cast<directory_node*>(queued->owner));
                take_results();
                continue;
            }
        }
        queues_.wait_for(child.task.get());
        take_results();
        if (!child.ready && stopping() && a_thread_faulted()) {
            gave_up_ = true;
            return false;
        }
    }
}

// None of the subdirectories of `node` still to be handed out is swept.
void walk_owner::leave_the_rest(directory_node& node) {
    node.result().staying += node.subdirectory_count - node.next_to_hand_out;
    node.next_to_write = node.next_to_hand_out = node.subdirectory_count;
    order_.leave(node);
    let_go_if_all_open(node);
}

void walk_owner::write_node(directory_node& node, sweep_results& out) {
    directory_result& result = node.result();
    if (&node != start_) host_paths_.go_down(node.depth - start_->depth, result.level.name);
    walk_.work.write(result.lines, host_paths_.place(), out.out);
    add_counts(out.counters, result.counters);
    add_totals(out.totals, result.totals);
    if (&node != start_) {
        counts_.held_bytes -= result.lines.text.size();
        --counts_.ahead;
    }
    // A directory without subdirectories is let go next, its task kept
    // with its room for another.
    if (node.subdirectory_count > 0) result.lines.clear(most_room_kept_while_held);
}

// Only the writer reaches a directory once it is written, with its
// subdirectories: the lines kept for after them are written, the
// children still held let go (every one is handed out and written), and
// the directory itself is let go at its parent's next turn.
void walk_owner::forget(directory_node& node, console& out) {
    host_paths_.go_back_to(node.depth - start_->depth);
    walk_.work.write(node.result().closing, host_paths_.place(), out);
    while (node.first_child) {
        std::unique_ptr<directory_node> first = std::move(node.first_child);
        node.first_child = std::move(first->next_sibling);
        let_go(std::move(first));
    }
    node.last_child = nullptr;
    node.written = true;
    if (walk_.work.removes_emptied()) settle(node, out);
}

// Once a directory's subtree is done, a work that removes what it
// emptied may remove it from the directory it lies in, reached again in
// the cache; one that stays counts as staying there. Nothing is removed
// once the walk is stopping. The directory is let go then, not before.
void walk_owner::settle(directory_node& node, console& out) {
    if (&node == start_) return;
    directory_result& parent = node.parent->result();
    bool removed = false;
    if (!stopping() && node.result().entered && node.result().removable && node.result().staying == 0) {
        if (cache_.pin(parent.level) != reach::lost) {
            removed = walk_.work.remove_emptied(walk_, parent.level, node.result(), out);
            cache_.unpin(parent.level);
        }
    }
    if (!removed) ++parent.staying;
    if (node.subdirectory_count > 0) close_later(cache_.take_out(node.result().level));
}

// A descriptor still held goes to the cache's closing run.
void walk_owner::let_go(std::unique_ptr<directory_node> node) {
    if (!node) return;
    if (gave_up_) {
        node->next_sibling = std::move(kept_to_the_end_);
        kept_to_the_end_ = std::move(node);
        return;
    }
    node->release_subtree();
    if (tasks_again_.size() < tasks_again_.capacity() && ready_again(*node->task))
        tasks_again_.push_back(std::move(node->task));
    node.reset();
}

// Stopping, every job a worker still holds comes back before the walk
// ends, but one a faulted thread held; the jobs no worker took are
// taken back unrun.
void walk_owner::drain() {
    while (directory_task* task = queues_.take_back_first()) forget_job(*static_cast<directory_node*>(task->owner));
    while (counts_.in_flight > 0 && !(stopping() && a_thread_faulted())) {
        queues_.wait_for(nullptr);
        take_results();
    }
}

}  // namespace voskarin::posix
