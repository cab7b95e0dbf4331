#include "platform/posix/parallel/tree_run.h"

#include <cerrno>
#include <new>
#include <utility>

#include "platform/posix/drives/host_search.h"
#include "platform/posix/process/without_memory.h"
#include "platform/posix/walk/directory_listing.h"

namespace voskarin::posix {

tree_run::tree_run(sweep_rules& rules, const posix_dos& dos, text_encoding encoding, const host_drive& drive,
                   descriptor_cache& cache, look_ahead bound, size_t piece_bytes)
    : rules_(rules), encoding_(encoding), spare_after_(dos.searches().spare_after()), drive_root_(drive.identity),
      watch_(*drive.watch), cache_(cache), piece_bytes_(piece_bytes), gate_(stack_, bound, cache.capacity()) {}

void tree_run::start_at(directory_node& start) {
    {
        std::unique_lock lock = gate_.lock();
        start_ = &start;
        gate_.start_held();
    }
    sweep(start);
    after_unlock todo;
    {
        std::unique_lock lock = gate_.lock();
        mark_ready(start, false, todo);
    }
    gate_.carry_out(todo);
}

// A worker takes the first subdirectory not yet taken of the directory
// on top of the stack, while the gate allows: handing in the directory it
// swept and taking the next is one visit to the lock. Nodes are made
// outside it. A worker that cannot have a node leaves, once its directory
// is handed in: fewer workers go on.
void tree_run::work() {
    std::unique_ptr<directory_node> spare;
    directory_node* swept = nullptr;
    for (;;) {
        if (!spare) spare = new_node();
        after_unlock todo;
        directory_node* taken = nullptr;
        {
            std::unique_lock lock = gate_.lock();
            if (swept != nullptr) {
                gate_.swept();
                mark_ready(*swept, true, todo);
            }
            if (spare && !gate_.over() && gate_.may_take_more()) taken = &take_child(stack_.top(), std::move(spare));
        }
        gate_.carry_out(todo);
        if (taken == nullptr && !spare) return;
        if (taken == nullptr) {
            std::unique_lock lock = gate_.lock();
            if (gate_.wait_for_work(lock)) taken = &take_child(stack_.top(), std::move(spare));
        }
        if (taken == nullptr) return;
        swept = taken;
        open_and_sweep(*swept);
    }
}

// Under the lock.
directory_node& tree_run::take_child(directory_node& parent, std::unique_ptr<directory_node> child) {
    const size_t index = parent.next_to_take++;
    child->parent = &parent;
    child->index = index;
    parent.subdirectories.take_next(child->level.name);
    child->depth = parent.depth + 1;
    child->lines.encoding = child->closing.encoding = encoding_;
    ++parent.opening;
    if (parent.next_to_take == parent.subdirectory_count) {
        stack_.leave(parent);
        parent.all_taken = true;
    }
    gate_.taken();
    directory_node& taken = *child;
    if (parent.last_child != nullptr)
        parent.last_child->next_sibling = std::move(child);
    else
        parent.first_child = std::move(child);
    parent.last_child = &taken;
    return taken;
}

// The parent's text stays while `opening` counts this child, so it can
// be read without the lock.
void tree_run::open_and_sweep(directory_node& child) {
    directory_node& parent = *child.parent;
    const step_outcome opened = open_child(child);
    if (!opened)
        rules_.subdirectory_not_searched(child.lines, parent.text.c_str(), child.level.name.c_str(), opened.reason);
    done_opening(parent, bool(opened));
    if (!opened) return;
    sweep(child);
    done_sweeping(child);
}

// The parent's descriptor is pinned in the cache while the child is
// opened from it, reopened first when it was given back. The child is
// proven below the drive root once it is open, then listed.
step_outcome tree_run::open_child(directory_node& child) {
    directory_level& parent = child.parent->level;
    if (cache_.pin(parent) == reach::lost) return failed_with(errno);
    cache_.make_room();
    const opened_directory opened = open_subdirectory(parent.fd, child.level.name, drive_root_, child.level);
    if (opened.fd >= 0) {
        child.level.fd = opened.fd;
        cache_.hold(child.level, &parent);
    }
    cache_.unpin(parent);
    if (opened.fd < 0) return {opened.reason};
    step_outcome outcome = step_done;
    if (!found_below_root(watch_, child.level, child.level.fd, parent.moves_known))
        outcome = {reason_moved_out};
    else if (!list_level(child.level, false, piece_bytes_))
        outcome = failed_with(errno);
    else if (!or_when_out_of_memory(false, [&] {
                 child.text = child.parent->text;
                 append_to_directory_text(child.text, child.parent->depth, child.level.name);
                 return true;
             }))
        outcome = {ENOMEM};
    if (!outcome) cache_.release(child.level);
    return outcome;
}

// Only the last child to be opened of a directory, once all are taken,
// needs the lock, to let go of the directory's text and descriptor. The
// directory is not let go meanwhile: its child just opened is not ready.
void tree_run::done_opening(directory_node& parent, bool entered) {
    if (!entered) gate_.descriptor_unpinned();
    if (--parent.opening > 0 || !parent.all_taken) return;
    bool all_open;
    {
        std::unique_lock lock = gate_.lock();
        all_open = let_go_if_all_open(parent);
    }
    if (all_open) cache_.release(parent.level);
}

// A swept directory with subdirectories to open keeps its descriptor in
// the cache, unpinned, until it is let go; one without gives it to the
// closing run now, before it is marked ready.
void tree_run::done_sweeping(directory_node& node) {
    if (node.subdirectory_count > 0)
        cache_.unpin(node.level);
    else
        cache_.release(node.level);
    gate_.descriptor_unpinned();
}

// A directory cut short for want of memory, or whose subdirectories'
// names cannot be kept, is left there, with the warning of a directory
// not searched any further. One whose search of subdirectories ended
// early gets that warning after the subdirectories found, as the
// sequential sweep writes it.
void tree_run::sweep(directory_node& node) {
    listed_directory listed(node.level, spare_after_, stop_);
    directory_with_room directory(listed, node.lines, node.text.size());
    find_record entry{};
    sweep_results results{node.lines, node.counters, node.totals};
    rules_.sweep_files(directory, entry, node.text.c_str(), results);
    subdirectory_names names(node.subdirectories);
    if (rules_.each_subdirectory(directory, entry, names) && directory.search_ended_early(entry))
        rules_.not_searched_further(node.closing, node.text.c_str(), directory.last_failure());
    // Watched before any subdirectory is opened from it.
    if (node.subdirectories.size() > 0 && node.level.fd >= 0) watch_.watch(node.level.fd);
    node.level.listing.reset();
    if (names.all_kept() && !directory.cut_short()) {
        node.subdirectory_count = node.subdirectories.size();
        return;
    }
    node.subdirectories.clear();
    rules_.not_searched_further(node.lines, node.text.c_str(), ENOMEM);
}

// Under the lock. A directory with subdirectories goes on the stack in
// its place in the order of writing, most often on top. Only as many
// workers are woken as there is new work for, the worker that pushed it
// going on with the first of it itself.
void tree_run::mark_ready(directory_node& node, bool by_worker, after_unlock& todo) {
    gate_.lines_held(node.lines.text.size());
    if (node.subdirectory_count > 0 && !stop_) {
        if (stack_.push_in_write_order(node)) gate_.plan_waking(node.subdirectory_count - (by_worker ? 1 : 0), todo);
    } else {
        node.subdirectories.clear();
        node.subdirectory_count = 0;
        // Its descriptor, if it holds one, goes when it is let go.
        (void)let_go_if_all_open(node);
    }
    gate_.ready(node, todo);
}

// Under the lock. Once every subdirectory is open, nothing needs the
// directory's text or its descriptor any more: true when the descriptor
// is to be released, once the lock is let go. A subdirectory that gives
// its own back is reopened through it by name. The start keeps both.
bool tree_run::let_go_if_all_open(directory_node& node) {
    if (node.next_to_take < node.subdirectory_count || node.opening > 0) return false;
    node.subdirectories.clear();
    if (&node == start_) return false;
    std::string().swap(node.text);
    return true;
}

}  // namespace voskarin::posix
