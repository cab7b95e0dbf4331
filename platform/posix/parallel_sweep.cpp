#include "platform/posix/parallel_sweep.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/ancestor_watch.h"
#include "platform/posix/directory_listing.h"
#include "platform/posix/host_paths.h"
#include "platform/posix/host_search.h"
#include "platform/posix/signal_endings.h"

namespace voskarin::posix {
namespace {

// The signal that wakes the thread waiting for the ending signals once
// the sweep is over; ignored by default, so one from outside is harmless.
inline constexpr int wake_signal = SIGURG;

// The lines of one directory, held until it is that directory's turn.
class held_lines final : public console {
public:
    void write(const char* bytes, size_t count) override { text.append(bytes, count); }
    void flush() override {}
    int read_char() override { return end_of_input; }
    text_encoding names_read_as() const override { return encoding; }

    std::string text;
    text_encoding encoding = text_encoding::utf8;  // as on the console they go to
};

struct directory_node {
    directory_node* parent = nullptr;
    size_t index = 0;  // among the parent's subdirectories
    std::string name;  // in the parent, to reach it again
    std::string text;  // its full text, while subdirectories are to be opened
    // Its descriptor, held while subdirectories are to be opened, its
    // identity, and its listing while it is swept.
    directory_level level;
    size_t depth = 0;                // below the drive root
    std::atomic<bool> ready{false};  // read and swept
    std::vector<std::string> subdirectories;
    std::vector<std::unique_ptr<directory_node>> children;  // made as they are taken
    size_t next_to_take = 0;
    size_t next_to_write = 0;
    // Children being opened from fd now, and whether every child is
    // taken: the last child opened lets go of fd and text.
    std::atomic<size_t> opening{0};
    std::atomic<bool> all_taken{false};
    held_lines lines;
    sweep_counters counters;
    space_totals totals;

    ~directory_node() {
        if (level.fd >= 0) close(level.fd);
    }
};

class subdirectory_names final : public subdirectory_visitor {
public:
    explicit subdirectory_names(std::vector<std::string>& names) : names_(names) {}
    bool visit(const find_record& entry) override {
        names_.emplace_back(entry.name);
        return true;
    }

private:
    std::vector<std::string>& names_;
};

// What a thread does once it has let go of the lock, so that no one
// waits at the lock for a system call: threads to wake and a descriptor
// to close.
struct after_unlock {
    size_t workers_to_wake = 0;
    bool wake_all_workers = false;
    bool wake_writer = false;
    int unneeded = -1;
};

// One sweep of one tree. Its counts are atomic: they grow under the lock,
// and fall wherever something is let go.
class tree_run {
public:
    tree_run(sweep_rules& rules, const posix_dos& dos, text_encoding encoding, const host_drive& drive,
             size_t descriptors, look_ahead bound)
        : rules_(rules), encoding_(encoding), spare_after_(dos.searches().spare_after()), drive_root_(drive.identity),
          watch_(*drive.watch), descriptors_(descriptors), bound_(bound) {}

    void start_at(directory_node& start);
    void work();
    void write_in_order(directory_node& start, sweep_results& out);
    void stop();
    void finish();

private:
    std::unique_lock<std::mutex> lock_run();
    directory_node* wait_for_work(std::unique_ptr<directory_node>& spare);
    bool may_take_more();
    directory_node& take_child(directory_node& parent, std::unique_ptr<directory_node> child);
    void open_and_sweep(directory_node& child);
    void done_opening(directory_node& parent, bool entered);
    void sweep(directory_node& node);
    void mark_ready(directory_node& node, bool by_worker, after_unlock& todo);
    void carry_out(const after_unlock& todo);
    bool held_back() const;
    void plan_waking(size_t new_work, after_unlock& todo) const;
    void wake_held_back_workers();
    void wait_until_ready(const directory_node& node);
    void push_in_sweep_order(directory_node& node);
    void leave_the_stack(const directory_node& node);
    [[nodiscard]] int let_go_if_all_open(directory_node& node);
    void close_unneeded(int fd);
    directory_node* take_turn(directory_node& node, console& out);
    void give_back_a_descriptor(const directory_node& needed);
    bool reach_again(directory_node& node);
    bool found_below_root(directory_level& level, int fd, uint64_t known_at);
    void write_node(directory_node& node, sweep_results& out);
    void forget(directory_node& node);

    sweep_rules& rules_;
    const text_encoding encoding_;
    const std::optional<timespec>& spare_after_;
    const directory_identity drive_root_;
    ancestor_watch& watch_;  // whether a directory still lies below the drive root
    const size_t descriptors_;
    const look_ahead bound_;
    directory_node* start_ = nullptr;

    std::mutex mutex_;
    std::condition_variable work_waiting_;
    std::condition_variable node_ready_;
    // Directories with subdirectories to take, the first to be written on top.
    std::vector<directory_node*> stack_;
    std::atomic<bool> stop_{false};
    bool finished_ = false;
    std::atomic<size_t> ahead_{0};       // taken and not yet written
    std::atomic<size_t> held_bytes_{0};  // of lines swept and not yet written
    // Descriptors held, the start's included; counted free only once
    // closed, so the count is never below what is held.
    std::atomic<size_t> open_{0};
    size_t in_flight_ = 0;  // taken and not yet ready
    size_t idle_workers_ = 0;
    std::atomic<bool> workers_held_back_{false};  // a worker sleeps for the look-ahead bound
    // What the writer sleeps for: one directory, or any that gets ready.
    const directory_node* writer_waits_for_ = nullptr;
    bool writer_waits_for_any_ = false;
    std::unique_ptr<directory_node> writer_spare_;  // made outside the lock
};

void tree_run::start_at(directory_node& start) {
    {
        std::lock_guard lock(mutex_);
        start_ = &start;
        open_ = 1;
    }
    sweep(start);
    after_unlock todo;
    {
        std::lock_guard lock(mutex_);
        mark_ready(start, false, todo);
    }
    carry_out(todo);
}

// Every thread takes the lock for a moment per directory: one that finds
// it taken tries again for a little while before it sleeps, as sleeping
// and waking cost more than the wait.
std::unique_lock<std::mutex> tree_run::lock_run() {
    for (int tries = 0; tries < 200; ++tries)
        if (mutex_.try_lock()) return std::unique_lock(mutex_, std::adopt_lock);
    return std::unique_lock(mutex_);
}

// A worker takes the first subdirectory not yet taken of the directory
// on top of the stack, while the look-ahead and the descriptors allow:
// handing in the directory it swept and taking the next is one visit to
// the lock. Nodes are made outside it.
void tree_run::work() {
    std::unique_ptr<directory_node> spare;
    directory_node* swept = nullptr;
    for (;;) {
        if (!spare) spare = std::make_unique<directory_node>();
        after_unlock todo;
        directory_node* taken = nullptr;
        {
            std::unique_lock lock = lock_run();
            if (swept != nullptr) {
                --in_flight_;
                mark_ready(*swept, true, todo);
            }
            if (!finished_ && !stop_ && may_take_more()) taken = &take_child(*stack_.back(), std::move(spare));
        }
        carry_out(todo);
        if (taken == nullptr) taken = wait_for_work(spare);
        if (taken == nullptr) return;
        swept = taken;
        open_and_sweep(*swept);
    }
}

// Null once the sweep is over or stopping. A worker held back by the
// bound says so before it looks a last time, so that one letting go of
// the bound meanwhile either sees it or leaves room it sees.
directory_node* tree_run::wait_for_work(std::unique_ptr<directory_node>& spare) {
    std::unique_lock lock = lock_run();
    while (!finished_ && !stop_ && !may_take_more()) {
        if (!stack_.empty() && held_back()) {
            workers_held_back_ = true;
            if (may_take_more()) break;
        }
        ++idle_workers_;
        work_waiting_.wait(lock);
        --idle_workers_;
    }
    if (finished_ || stop_) return nullptr;
    return &take_child(*stack_.back(), std::move(spare));
}

bool tree_run::may_take_more() {
    return !stack_.empty() && stack_.back()->level.fd >= 0 && ahead_ < bound_.directories &&
           held_bytes_ < bound_.held_bytes && open_ < descriptors_;
}

// The descriptor the child will need is counted from here on.
directory_node& tree_run::take_child(directory_node& parent, std::unique_ptr<directory_node> child) {
    const size_t index = parent.next_to_take++;
    child->parent = &parent;
    child->index = index;
    child->name = std::move(parent.subdirectories[index]);
    child->depth = parent.depth + 1;
    child->lines.encoding = encoding_;
    ++parent.opening;
    if (parent.next_to_take == parent.children.size()) {
        leave_the_stack(parent);
        parent.all_taken = true;
    }
    ++ahead_;
    ++in_flight_;
    ++open_;
    parent.children[index] = std::move(child);
    return *parent.children[index];
}

// The parent's descriptor and text stay while `opening` counts this
// child, so both can be read without the lock.
void tree_run::open_and_sweep(directory_node& child) {
    directory_node& parent = *child.parent;
    child.level.fd = open_subdirectory(parent.level.fd, child.name, drive_root_, child.level);
    if (child.level.fd >= 0 &&
        (!found_below_root(child.level, child.level.fd, parent.level.moves_known) || !list_level(child.level, false))) {
        close(child.level.fd);
        child.level.fd = -1;
    }
    const bool entered = child.level.fd >= 0;
    if (entered) {
        child.text = parent.text;
        append_to_directory_text(child.text, parent.depth, child.name);
    } else {
        rules_.subdirectory_not_searched(child.lines, parent.text.c_str(), child.name.c_str());
    }
    done_opening(parent, entered);
    if (entered) sweep(child);
}

// Only the last child to be opened of a directory, once all are taken,
// needs the lock, to let go of the directory's descriptor and text.
void tree_run::done_opening(directory_node& parent, bool entered) {
    if (!entered) {
        --open_;
        wake_held_back_workers();
    }
    if (--parent.opening > 0 || !parent.all_taken) return;
    int unneeded;
    {
        std::unique_lock lock = lock_run();
        unneeded = let_go_if_all_open(parent);
    }
    close_unneeded(unneeded);
}

void tree_run::sweep(directory_node& node) {
    listed_directory directory(node.level, spare_after_, stop_);
    find_record entry{};
    uint16_t retry_count = 0;
    sweep_results results{node.lines, node.counters, node.totals, retry_count};
    rules_.sweep_files(directory, entry, node.text.c_str(), results);
    subdirectory_names names(node.subdirectories);
    rules_.each_subdirectory(directory, entry, names);
    // Watched before any subdirectory is opened from it.
    if (!node.subdirectories.empty() && node.level.fd >= 0) watch_.watch(node.level.fd);
    node.level.listing.reset();
    node.children.resize(node.subdirectories.size());
}

// A directory with subdirectories goes on the stack in its place in the
// order of writing, most often on top.
// Waking workers costs more than the work of a small directory: only as
// many are woken as there is new work for, the worker that pushed it
// going on with the first of it itself.
void tree_run::mark_ready(directory_node& node, bool by_worker, after_unlock& todo) {
    held_bytes_ += node.lines.text.size();
    if (node.level.fd >= 0 && !node.subdirectories.empty() && !stop_) {
        push_in_sweep_order(node);
        plan_waking(node.children.size() - (by_worker ? 1 : 0), todo);
    } else {
        node.subdirectories.clear();
        node.children.clear();
        todo.unneeded = let_go_if_all_open(node);
    }
    // Last: the writer may look without the lock.
    node.ready = true;
    todo.wake_writer = writer_waits_for_any_ || writer_waits_for_ == &node;
}

void tree_run::carry_out(const after_unlock& todo) {
    if (todo.wake_all_workers)
        work_waiting_.notify_all();
    else
        for (size_t woken = 0; woken < todo.workers_to_wake; ++woken) work_waiting_.notify_one();
    if (todo.wake_writer) node_ready_.notify_one();
    close_unneeded(todo.unneeded);
}

void tree_run::plan_waking(size_t new_work, after_unlock& todo) const {
    if (new_work >= idle_workers_)
        todo.wake_all_workers = idle_workers_ > 0;
    else
        todo.workers_to_wake = new_work;
}

// Workers held back by the bound wake once a good share of it is free
// again, not at every directory written: a wake-up costs more than the
// work of a small directory. Called without the lock.
void tree_run::wake_held_back_workers() {
    if (!workers_held_back_ || ahead_ > bound_.directories * 3 / 4 || held_bytes_ > bound_.held_bytes * 3 / 4 ||
        open_ >= descriptors_)
        return;
    {
        std::unique_lock lock = lock_run();
        if (!workers_held_back_) return;
        workers_held_back_ = false;
    }
    work_waiting_.notify_all();
}

bool tree_run::held_back() const {
    return ahead_ >= bound_.directories || held_bytes_ >= bound_.held_bytes || open_ >= descriptors_;
}

void tree_run::close_unneeded(int fd) {
    if (fd < 0) return;
    close(fd);
    --open_;
    wake_held_back_workers();
}

// Whether the subdirectories still to be taken of `a` come before those
// of `b` in the order they are written: a directory's subtree before the
// subdirectories that follow it.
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

// The stack is kept in the order the directories will be written, the
// first on top, so workers take the work the writer will need first.
// Taken in the order directories happen to finish, the look-ahead would
// fill with later work while the writer sweeps what it waits for itself.
void tree_run::push_in_sweep_order(directory_node& node) {
    const auto place = std::partition_point(
        stack_.begin(), stack_.end(), [&node](const directory_node* held) { return written_before(node, *held); });
    stack_.insert(place, &node);
}

// A directory leaves the stack once its last subdirectory is taken; it is
// most often the one on top.
void tree_run::leave_the_stack(const directory_node& node) {
    for (auto place = stack_.rbegin(); place != stack_.rend(); ++place) {
        if (*place != &node) continue;
        stack_.erase(std::next(place).base());
        return;
    }
}

// Once every subdirectory is open, nothing needs the directory's
// descriptor or text any more. The start keeps its descriptor, so any
// directory can be reached again from it. Returns the descriptor let go,
// to be closed once the lock is released.
int tree_run::let_go_if_all_open(directory_node& node) {
    if (node.next_to_take < node.children.size() || node.opening > 0) return -1;
    int unneeded = -1;
    if (node.level.fd >= 0 && &node != start_) unneeded = std::exchange(node.level.fd, -1);
    if (&node != start_) std::string().swap(node.text);
    std::vector<std::string>().swap(node.subdirectories);
    return unneeded;
}

// The writer, depth first, in listing order.
void tree_run::write_in_order(directory_node& start, sweep_results& out) {
    write_node(start, out);
    std::vector<directory_node*> path{&start};
    while (!path.empty()) {
        directory_node& node = *path.back();
        if (node.next_to_write == node.children.size()) {
            path.pop_back();
            forget(node);
            continue;
        }
        directory_node* child = take_turn(node, out.out);
        if (child == nullptr) continue;
        write_node(*child, out);
        if (child->children.empty())
            forget(*child);
        else
            path.push_back(child);
    }
}

// The next subdirectory of `node` to write, once it is ready. When no
// worker has taken it yet, this thread sweeps it itself. Null when it is
// not to be swept: the sweep is stopping, or `node` cannot be reached
// again, and then neither is the rest of its subdirectories.
directory_node* tree_run::take_turn(directory_node& node, console& out) {
    if (!writer_spare_) writer_spare_ = std::make_unique<directory_node>();
    std::unique_lock lock = lock_run();
    const size_t index = node.next_to_write++;
    for (;;) {
        if (directory_node* child = node.children[index].get()) {
            lock.unlock();
            wait_until_ready(*child);
            return child;
        }
        // Subdirectories are taken in order: none after this one is taken.
        if (stop_) break;
        if (open_ >= descriptors_ && in_flight_ > 0) {
            writer_waits_for_any_ = true;
            node_ready_.wait(lock);
            writer_waits_for_any_ = false;
            continue;
        }
        give_back_a_descriptor(node);
        if (node.level.fd < 0 && !reach_again(node)) {
            rules_.not_searched_further(out, node.text.c_str());
            break;
        }
        directory_node& taken = take_child(node, std::move(writer_spare_));
        lock.unlock();
        open_and_sweep(taken);
        after_unlock todo;
        lock.lock();
        --in_flight_;
        mark_ready(taken, false, todo);
        lock.unlock();
        carry_out(todo);
        return &taken;
    }
    node.next_to_write = node.next_to_take = node.children.size();
    node.all_taken = true;
    leave_the_stack(node);
    const int unneeded = let_go_if_all_open(node);
    lock.unlock();
    close_unneeded(unneeded);
    return nullptr;
}

// The directory is most often being swept: the writer looks again for a
// little while, giving way to the workers, before it sleeps until a
// worker wakes it for that directory alone.
void tree_run::wait_until_ready(const directory_node& node) {
    for (int tries = 0; tries < 4; ++tries) {
        if (node.ready) return;
        sched_yield();
    }
    std::unique_lock lock = lock_run();
    writer_waits_for_ = &node;
    node_ready_.wait(lock, [&node] { return bool(node.ready); });
    writer_waits_for_ = nullptr;
}

// With every descriptor in use and no worker about to give one back, the
// directory highest up the stack gives up its own; it is reached again
// from the directories above it when its turn comes.
void tree_run::give_back_a_descriptor(const directory_node& needed) {
    if (open_ < descriptors_) return;
    for (directory_node* holder : stack_) {
        if (holder == start_ || holder == &needed || holder->opening > 0 || !give_back_descriptor(holder->level))
            continue;
        --open_;
        return;
    }
}

// Down from the nearest directory above that holds its descriptor, one
// entry at a time; the directory reached must be the very one that gave
// its descriptor back, still below the drive root.
bool tree_run::reach_again(directory_node& node) {
    std::vector<directory_node*> way;
    directory_node* from = &node;
    for (; from->level.fd < 0; from = from->parent) way.push_back(from);
    int fd = from->level.fd;
    for (auto step = way.rbegin(); step != way.rend(); ++step) {
        directory_level reached;
        const int below = open_subdirectory(fd, (*step)->name, drive_root_, reached);
        if (fd != from->level.fd) close(fd);
        if (below < 0) return false;
        fd = below;
    }
    directory_identity found;
    if (!node.level.identified || !identify(fd, found) || !same_directory(found, node.level.identity) ||
        !found_below_root(node.level, fd, node.level.moves_known)) {
        close(fd);
        return false;
    }
    node.level.fd = fd;
    ++open_;
    return true;
}

// The level's directory, held by `fd`: opened from one known below the
// drive root at the count `known_at`, or known there itself then.
bool tree_run::found_below_root(directory_level& level, int fd, uint64_t known_at) {
    const std::optional<uint64_t> known = watch_.lies_below(fd, known_at);
    if (known) level.moves_known = *known;
    return known.has_value();
}

void tree_run::write_node(directory_node& node, sweep_results& out) {
    out.out.write(node.lines.text.data(), node.lines.text.size());
    add_counts(out.counters, node.counters);
    add_totals(out.totals, node.totals);
    held_bytes_ -= node.lines.text.size();
    std::string().swap(node.lines.text);
    if (&node != start_) --ahead_;
    wake_held_back_workers();
}

// Only the writer reaches a directory once it is written.
void tree_run::forget(directory_node& node) {
    if (&node == start_) return;
    const bool held_descriptor = node.level.fd >= 0;
    node.parent->children[node.index].reset();
    if (!held_descriptor) return;
    --open_;
    wake_held_back_workers();
}

void tree_run::stop() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    work_waiting_.notify_all();
    node_ready_.notify_all();
}

void tree_run::finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    work_waiting_.notify_all();
}

// The ending signals are held back in the threads of a sweep and waited
// for by one thread of its own, so none lands while a lock is held. One
// that comes stops the workers at their next file; once what was done is
// written, the process ends as that signal would have ended it.
class signal_watch {
public:
    explicit signal_watch(tree_run& run) {
        sigset_t held;
        fill_with_ending_signals(held);
        sigaddset(&held, wake_signal);
        pthread_sigmask(SIG_BLOCK, &held, &saved_);
        try {
            watcher_ = std::thread([this, held, &run] { wait_for_signal(held, run); });
        } catch (const std::system_error&) {
            pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
        }
    }
    signal_watch(const signal_watch&) = delete;
    signal_watch& operator=(const signal_watch&) = delete;
    ~signal_watch() { end(); }

    bool watching() const { return watcher_.joinable(); }

    /// Ends the process here when a signal came.
    void end() {
        if (!watcher_.joinable()) return;
        over_ = true;
        pthread_kill(watcher_.native_handle(), wake_signal);
        watcher_.join();
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
        if (caught_ != 0) end_by_signal(caught_);
    }

private:
    void wait_for_signal(const sigset_t& held, tree_run& run) {
        for (;;) {
            const int signal_number = sigwaitinfo(&held, nullptr);
            if (signal_number < 0 || (signal_number == wake_signal && !over_)) continue;
            if (signal_number == wake_signal) return;
            caught_ = signal_number;
            run.stop();
            return;
        }
    }

    sigset_t saved_{};
    std::thread watcher_;
    std::atomic<bool> over_{false};
    std::atomic<int> caught_{0};
};

// The workers that could be started; too few threads only means fewer.
std::vector<std::thread> start_workers(tree_run& run, unsigned count) {
    std::vector<std::thread> workers;
    try {
        for (unsigned i = 0; i < count; ++i) workers.emplace_back([&run] { run.work(); });
    } catch (const std::system_error&) {
    }
    return workers;
}

}  // namespace

// The descriptors are shared with the drives' current paths: the sweep
// takes half of their budget, and at least enough for the start, one
// directory being read and one to reach again.
bool parallel_sweep::sweep_tree(sweep_rules& rules, sweep_results& results) {
    drive_map& drives = dos_.drives();
    host_drive* drive = drives.default_drive();
    const size_t descriptors = drives.descriptor_budget() / 2;
    if (workers_ < 2 || drive == nullptr || descriptors < 3) return false;
    const directory_chain& chain = *drive->current;
    directory_node start;
    start.level.fd = open_same_directory(chain.current_fd());
    if (start.level.fd < 0) return false;
    start.depth = chain.depth();
    start.level.moves_known = chain.level(chain.depth()).moves_known;
    list_level(start.level, false);
    start.text = directory_text(char('A' + drives.default_number() - 1), chain);

    start.lines.encoding = results.out.names_read_as();
    tree_run run(rules, dos_, start.lines.encoding, *drive, descriptors, bound_);
    // Short of threads, the core's own sweep does the work.
    signal_watch watch(run);
    if (!watch.watching()) return false;
    std::vector<std::thread> workers = start_workers(run, workers_);
    if (workers.empty()) return false;
    run.start_at(start);
    run.write_in_order(start, results);
    run.finish();
    for (std::thread& worker : workers) worker.join();
    watch.end();
    return true;
}

unsigned processors_available() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return unsigned(CPU_COUNT(&set));
}

}  // namespace voskarin::posix
