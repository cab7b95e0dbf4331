// The writer's side of a tree run: the in-order flush. It alone writes,
// depth first and in listing order, so what it writes is the same
// whatever the timing; a directory no worker has taken yet it sweeps
// itself.
#include <cerrno>
#include <new>

#include "platform/posix/parallel/tree_run.h"
#include "platform/posix/process/without_memory.h"

namespace voskarin::posix {

// Up each directory's parent once its subdirectories are written.
void tree_run::write_in_order(directory_node& start, const std::string& start_host_path, sweep_results& out) {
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
        directory_node* child = take_turn(*node, out.out);
        if (child == nullptr) continue;
        write_node(*child, out);
        if (child->subdirectory_count == 0)
            forget(*child, out.out);
        else
            node = child;
    }
}

// The next subdirectory of `node` to write, once it is ready. Null when
// it is not to be swept: the sweep is stopping, or `node` cannot be
// reached again, and then neither is the rest of its subdirectories.
// A subdirectory the writer has no node for is left, with the rest of
// `node`, as one that could not be reached again; one a stopped worker
// never made ready is skipped, and the rest of `node` is still written.
directory_node* tree_run::take_turn(directory_node& node, console& out) {
    if (!writer_spare_) writer_spare_ = new_node();
    std::unique_ptr<directory_node> written;  // let go once the lock is
    std::unique_lock lock = gate_.lock();
    if (node.first_child && node.first_child->written) written = first_child_out(node);
    const size_t index = node.next_to_write++;
    for (;;) {
        if (index < node.next_to_take) {
            directory_node* child = node.first_child.get();
            lock.unlock();
            let_go(std::move(written));
            if (ready_in_turn(*child)) return child;
            // Skipped: none of its subdirectories was taken.
            child->written = true;
            return nullptr;
        }
        // Subdirectories are taken in order: none after this one is taken.
        if (stop_) break;
        if (gate_.wait_for_a_descriptor(lock)) continue;
        const step_outcome reached = writer_spare_ ? reach_again(node) : step_outcome{ENOMEM};
        if (!reached) {
            rules_.not_searched_further(out, node.text.c_str(), reached.reason);
            break;
        }
        directory_node& taken = sweep_in_turn(node, lock);
        cache_.unpin(node.level);
        let_go(std::move(written));
        return &taken;
    }
    leave_the_rest(node, lock);
    let_go(std::move(written));
    return nullptr;
}

// Once the writer has given up on one directory that never got ready,
// it waits for no other: the run has little time left to end.
bool tree_run::ready_in_turn(const directory_node& child) {
    if (gave_up_) return child.ready;
    if (gate_.wait_until_ready(child)) return true;
    gave_up_ = true;
    return false;
}

// The writer takes the next subdirectory itself and sweeps it as a
// worker would.
directory_node& tree_run::sweep_in_turn(directory_node& node, std::unique_lock<std::mutex>& lock) {
    directory_node& taken = take_child(node, std::move(writer_spare_));
    lock.unlock();
    open_and_sweep(taken);
    after_unlock todo;
    lock.lock();
    gate_.swept();
    mark_ready(taken, false, todo);
    lock.unlock();
    gate_.carry_out(todo);
    return taken;
}

// None of the subdirectories of `node` still to be taken is swept.
void tree_run::leave_the_rest(directory_node& node, std::unique_lock<std::mutex>& lock) {
    node.next_to_write = node.next_to_take = node.subdirectory_count;
    node.all_taken = true;
    stack_.leave(node);
    const bool all_open = let_go_if_all_open(node);
    lock.unlock();
    if (all_open) cache_.release(node.level);
}

// Under the lock. The directory's descriptor pinned, reopened when the
// cache gave it back: down from the nearest directory above that holds
// its descriptor, each directory checked against the one that gave its
// descriptor back; the one reached must still lie below the drive root.
step_outcome tree_run::reach_again(directory_node& node) {
    const reach how = cache_.pin(node.level);
    if (how == reach::lost) return failed_with(errno);
    if (how == reach::open || found_below_root(watch_, node.level, node.level.fd, node.level.moves_known))
        return step_done;
    cache_.unpin(node.level);
    return {reason_moved_out};
}

void tree_run::write_node(directory_node& node, sweep_results& out) {
    if (&node != start_) host_paths_.go_down(node.depth - start_->depth, node.level.name);
    node.lines.write_to(out.out, host_paths_.place());
    add_counts(out.counters, node.counters);
    add_totals(out.totals, node.totals);
    const size_t bytes = node.lines.text.size();
    node.lines.let_go();
    gate_.written(bytes, &node != start_);
}

// Only the writer reaches a directory once it is written, with its
// subdirectories: the lines kept for after them are written, the
// children still held let go (every one is taken and written), and the
// directory itself is let go at its parent's next turn, under the lock
// its parent's list is kept by.
void tree_run::forget(directory_node& node, console& out) {
    host_paths_.go_back_to(node.depth - start_->depth);
    node.closing.write_to(out, host_paths_.place());
    while (node.first_child) let_go(first_child_out(node));
    node.written = true;
}

// A descriptor still held goes to the cache's closing run.
void tree_run::let_go(std::unique_ptr<directory_node> node) {
    if (!node) return;
    if (gave_up_) {
        node->next_sibling = std::move(kept_to_the_end_);
        kept_to_the_end_ = std::move(node);
        return;
    }
    node.reset();
}

}  // namespace voskarin::posix
