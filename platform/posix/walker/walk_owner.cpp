// The owner's side of handing out: the work order, the jobs made from it
// within the bounds, and each result taken back whole.
#include "platform/posix/walker/walk_owner.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <new>
#include <utility>

#include <unistd.h>

#include "platform/posix/process/without_memory.h"

namespace voskarin::posix {
namespace {

// Results weighed at a time for a worker more.
inline constexpr size_t results_weighed = 16;

}  // namespace

std::unique_ptr<directory_node> new_node() {
    std::unique_ptr<directory_node> node(new (std::nothrow) directory_node);
    if (node) node->task = new_task();
    if (node && !node->task) node.reset();
    return node;
}

bool written_before(const directory_node& a, const directory_node& b) {
    const directory_node* x = &a;
    const directory_node* y = &b;
    for (; x->depth > y->depth; x = x->parent)
        if (x->parent == y) return true;
    for (; y->depth > x->depth; y = y->parent)
        if (y->parent == x) return false;
    if (x == y) return false;
    for (; x->parent != y->parent; x = x->parent, y = y->parent) {
    }
    return x->index < y->index;
}

// Workers get the work the writer will need first. Handed out in the
// order directories happen to come back, the look-ahead would fill with
// later work while the writer runs what it waits for itself. A directory
// the order has no room for is left to the writer, which runs the
// subdirectories nobody took.
bool work_order::add(directory_node& node) {
    const auto place = std::partition_point(
        held_.begin(), held_.end(), [&node](const directory_node* held) { return written_before(node, *held); });
    return or_when_out_of_memory(false, [&] {
        held_.insert(place, &node);
        return true;
    });
}

void work_order::leave(const directory_node& node) {
    for (auto place = held_.rbegin(); place != held_.rend(); ++place) {
        if (*place != &node) continue;
        held_.erase(std::next(place).base());
        return;
    }
}

walk_owner::walk_owner(const walk_context& walk, descriptor_cache& cache, job_queues& queues, look_ahead bound,
                       worker_starter& more_workers)
    : walk_(walk), cache_(cache), queues_(queues), bound_(bound), more_workers_(more_workers) {
    or_when_out_of_memory(false, [&] {
        // Never more than the walk held at once: the look-ahead's bound.
        tasks_again_.reserve(bound.directories);
        return true;
    });
}

// A node with a task let go before, or a new one.
std::unique_ptr<directory_node> walk_owner::made_node() {
    if (tasks_again_.empty()) return new_node();
    std::unique_ptr<directory_node> node(new (std::nothrow) directory_node);
    if (!node) return node;
    node->task = std::move(tasks_again_.back());
    tasks_again_.pop_back();
    return node;
}

walk_owner::~walk_owner() {
    close_here();
    while (kept_to_the_end_) kept_to_the_end_ = std::move(kept_to_the_end_->next_sibling);
}

// The first subdirectories not yet handed out of the directory first to
// be written, while the bounds allow, as many as the queue has room for,
// in one batch. A job's parent is pinned until the result is back, and the
// descriptor the job will open is counted in the cache's capacity from
// the start, as are those it carries to be closed.
void walk_owner::hand_out_jobs() {
    if (!queues_.wants_jobs() || !may_hand_out(counts_, bound_, held_back_)) return;
    held_back_ = false;
    size_t room = stopping() || order_.empty() ? 0 : queues_.room();
    task_fifo batch;
    for (; room > 0 && !order_.empty() && make_room_for_one(); --room) {
        if (!may_hand_out(counts_, bound_)) {
            held_back_ = true;
            break;
        }
        directory_node& parent = order_.top();
        if (!spare_) spare_ = made_node();
        if (!spare_ || cache_.pin(parent.result().level) == reach::lost) break;  // its children are run by the owner
        directory_node& child = *next_child(parent);
        make_job(parent, child);
        hand_out_closing(child);
        child.out = true;
        child.task->back = false;
        ++parent.in_flight;
        ++counts_.in_flight;
        ++counts_.ahead;
        batch.push(*child.task);
    }
    queues_.offer(batch);
    // Stopping meanwhile: what was not queued is left to the writer, as
    // not handed out.
    while (directory_task* left = batch.pop()) {
        directory_node& child = *static_cast<directory_node*>(left->owner);
        child.out = false;
        --child.parent->in_flight;
        --counts_.in_flight;
        cache_.unpin(child.parent->result().level);
        closing_back(child);
    }
}

// Takes the spare as the parent's next subdirectory, in listing order.
directory_node* walk_owner::next_child(directory_node& parent) {
    std::unique_ptr<directory_node> child = std::move(spare_);
    child->parent = &parent;
    child->index = parent.next_to_hand_out++;
    child->depth = parent.depth + 1;
    parent.result().subdirectories.take_next(child->task->job.name);
    if (parent.next_to_hand_out == parent.subdirectory_count) order_.leave(parent);
    directory_node& taken = *child;
    if (parent.last_child != nullptr)
        parent.last_child->next_sibling = std::move(child);
    else
        parent.first_child = std::move(child);
    parent.last_child = &taken;
    return &taken;
}

void walk_owner::make_job(directory_node& parent, directory_node& child) {
    directory_job& job = child.task->job;
    const directory_result& above = parent.result();
    job.parent_fd = above.level.fd;
    job.parent_text = &above.text;
    job.parent_depth = parent.depth;
    job.parent_moves_known = above.level.moves_known;
    child.task->owner = &child;
}

// Every result come back, in one visit to the queues.
void walk_owner::take_results() {
    task_fifo back;
    queues_.take_results(back);
    while (directory_task* task = back.pop()) {
        directory_node& child = *static_cast<directory_node*>(task->owner);
        child.out = false;
        --counts_.in_flight;
        take_back(child);
    }
}

// A directory with subdirectories keeps its descriptor in the cache, to
// be given back and opened again as the cache needs, and takes its place
// in the work order; one without is closed by a later job.
void walk_owner::take_back(directory_node& child) {
    directory_node& parent = *child.parent;
    directory_result& result = child.result();
    closing_back(child);
    cache_.unpin(parent.result().level);
    --parent.in_flight;
    counts_.held_bytes += result.lines.text.size();
    child.subdirectory_count = result.subdirectories.size();
    if (child.subdirectory_count > 0 && !stopping() && order_.add(child)) {
        // Kept until its subtree is written: its name, to be reopened by,
        // gives back the room made for any name.
        or_when_out_of_memory(false, [&] {
            result.level.name.shrink_to_fit();
            return true;
        });
        result.level.depth = child.depth;
        cache_.hold(result.level, &parent.result().level);
        cache_.unpin(result.level);
    } else {
        // Subdirectories left unwalked stay.
        if (!stopping()) result.staying += child.subdirectory_count;
        child.subdirectory_count = 0;
        result.subdirectories.clear();
        close_later(std::exchange(result.level.fd, -1));
    }
    child.ready = true;
    count_wait(result.waited);
    let_go_if_all_open(parent);
}

// Where most of the last results waited as long as a read from the disk
// takes, a worker more keeps one more read under way: the disk answers
// many at once, and a waiting worker takes no processor. Each time as
// many results have waited again, another.
void walk_owner::count_wait(bool waited) {
    ++results_counted_;
    results_waited_ += waited ? 1 : 0;
    if (results_counted_ < results_weighed) return;
    if (results_waited_ * 4 >= results_counted_ * 3) more_workers_.start_one();
    results_counted_ = results_waited_ = 0;
}

// A job taken back from the queue before any worker took it: not handed
// out after all, its parent unpinned.
void walk_owner::forget_job(directory_node& child) {
    child.out = false;
    --counts_.in_flight;
    --child.parent->in_flight;
    cache_.unpin(child.parent->result().level);
    closing_back(child);
}

// A job taken back, run by the owner, its parent still pinned.
void walk_owner::run_taken_back(directory_node& child) {
    child.out = false;
    --counts_.in_flight;
    run_job(walk_, *child.task, closer_);
    take_back(child);
}

// The writer runs a job itself: one no worker took, or one it could not
// hand out at all.
void walk_owner::run_here(directory_node& child) {
    directory_node& parent = *child.parent;
    if (const pinned reached = cache_.pin(parent.result().level); reached == reach::lost) {
        directory_result& result = child.result();
        result.entered = {reached.reason};
        result.lines.encoding = walk_.encoding;
        walk_.work.not_entered(result.lines, parent.result().text, child.task->job.name, result.entered.reason);
        child.ready = true;
        let_go_if_all_open(parent);
        return;
    }
    make_room_for_one();
    make_job(parent, child);
    ++parent.in_flight;
    run_job(walk_, *child.task, closer_);
    take_back(child);
}

// Once every subdirectory is open, nothing needs the directory's text or
// its descriptor any more. A subdirectory that gives its own back is
// reopened through it by name. The start keeps both.
void walk_owner::let_go_if_all_open(directory_node& node) {
    if (node.next_to_hand_out < node.subdirectory_count || node.in_flight > 0 || &node == start_) return;
    if (walk_.work.removes_emptied()) return;  // until its subtree is done
    directory_result& result = node.result();
    result.subdirectories.clear();
    empty_keeping_small_room(result.text, most_room_kept_while_held);
    close_later(cache_.take_out(result.level));
}

// Room in the cache for one more descriptor, besides those of the jobs
// out and those to be closed; the leaves' are closed here before any
// directory held is given back for it.
bool walk_owner::make_room_for_one() {
    if (cache_.counted() + descriptors_pending() + 1 > cache_.capacity()) close_here();
    return cache_.make_room(descriptors_pending() + 1);
}

// A leaf's descriptor waits to be handed out with a job; when none goes
// out for a while (held back, or the writer running the jobs itself) the
// owner closes them.
void walk_owner::close_later(int fd) {
    if (fd < 0) return;
    if (!or_when_out_of_memory(false, [&] {
            to_close_.push_back(fd);
            return true;
        }))
        close(fd);
    if (to_close_.size() >= 4 * descriptors_handed_out_to_close) close_here();
}

void walk_owner::hand_out_closing(directory_node& child) {
    if (to_close_.size() < descriptors_handed_out_to_close) return;
    child.task->job.to_close.swap(to_close_);
    child.closing_carried = child.task->job.to_close.size();
    closing_out_ += child.closing_carried;
}

// A task come back: what it carried was closed when it was run, and is
// still to be closed when it was not.
void walk_owner::closing_back(directory_node& child) {
    closing_out_ -= std::exchange(child.closing_carried, 0);
    std::vector<int>& carried = child.task->job.to_close;
    for (int fd : carried) close_later(fd);
    carried.clear();
}

void walk_owner::close_here() { closer_.close_each(to_close_); }

}  // namespace voskarin::posix
