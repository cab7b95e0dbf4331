#include "platform/posix/parallel_sweep.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/ancestor_watch.h"
#include "platform/posix/directory_listing.h"
#include "platform/posix/host_paths.h"
#include "platform/posix/host_search.h"
#include "platform/posix/signal_endings.h"
#include "platform/posix/sweep_stop.h"
#include "platform/posix/without_memory.h"

namespace voskarin::posix {
namespace {

// The signal that wakes the thread waiting for the ending signals once
// the sweep is over; ignored by default, so one from outside is harmless.
inline constexpr int wake_signal = SIGURG;

// How long the writer waits for a directory once the run is stopping:
// well within the time to end, so what is held is written.
inline constexpr std::chrono::milliseconds wait_for_a_stopped_worker{1000};

// Room held for the line of a file beyond the names in it: the longest
// of the sweep's texts about a file, with room to spare.
inline constexpr size_t line_room_beyond_names = 128;

// A record held with the texts it names kept in the held lines' own
// copies, and the place in the held text where its line ends: only what
// the records of a directory's lines carry, as a wide directory holds
// one for each of its files.
struct held_record {
    static constexpr size_t no_text = size_t(-1);

    size_t after = 0;
    size_t directory_at = no_text;  // into record_texts
    size_t name_at = no_text;
    figure size = 0;
    figure slack = 0;
    int reason = 0;
    report_record::kind_type kind = report_record::file_deleted;
    bool at_root = false;
};

// The lines of one directory and their records, held until it is that
// directory's turn. Room for a file's line and record is made before the
// file is acted on, so neither is lost for a deletion; a line that finds
// no room otherwise (a warning while memory is short) is left out.
class held_lines final : public console {
public:
    void write(const char* bytes, size_t count) override {
        or_when_out_of_memory(false, [&] {
            text.append(bytes, count);
            return true;
        });
    }
    void flush() override {}
    int read_char() override { return end_of_input; }
    text_encoding names_read_as() const override { return encoding; }
    // The records grow by doubling, as the texts do: room for one more at
    // a time would copy them all for each file.
    bool make_room(size_t count) {
        return or_when_out_of_memory(false, [&] {
            text.reserve(text.size() + count);
            record_texts.reserve(record_texts.size() + count);
            if (records.size() == records.capacity()) records.reserve(std::max<size_t>(4, 2 * records.capacity()));
            return true;
        });
    }
    void record(const report_record& item) override {
        or_when_out_of_memory(false, [&] {
            held_record held{text.size(),
                             keep_directory(item.directory),
                             keep_text(item.name),
                             item.size,
                             item.slack,
                             item.reason,
                             item.kind,
                             item.at_root};
            records.push_back(held);
            return true;
        });
    }

    /// Writes the lines with each record after its line.
    void write_to(console& out) const {
        size_t written = 0;
        for (const held_record& held : records) {
            if (held.after > written) out.write(text.data() + written, held.after - written);
            written = held.after;
            report_record item{held.kind};
            item.directory = text_at(held.directory_at);
            item.name = text_at(held.name_at);
            item.at_root = held.at_root;
            item.size = held.size;
            item.slack = held.slack;
            item.reason = held.reason;
            out.record(item);
        }
        if (text.size() > written) out.write(text.data() + written, text.size() - written);
    }

    std::string text;
    std::vector<held_record> records;
    std::string record_texts;                      // the records' texts, each followed by a NUL
    text_encoding encoding = text_encoding::utf8;  // as on the console they go to

private:
    size_t keep_text(const char* value) {
        if (value == nullptr) return held_record::no_text;
        const size_t at = record_texts.size();
        record_texts.append(value);
        record_texts.push_back('\0');
        return at;
    }
    // A directory's records most often name the same directory: its text
    // is kept once for them.
    size_t keep_directory(const char* value) {
        const size_t last = records.empty() ? held_record::no_text : records.back().directory_at;
        if (value != nullptr && last != held_record::no_text && std::strcmp(record_texts.data() + last, value) == 0)
            return last;
        return keep_text(value);
    }
    const char* text_at(size_t at) const { return at == held_record::no_text ? nullptr : record_texts.data() + at; }
};

// The names of a directory's subdirectories in listing order, each
// followed by a NUL, in blocks that are let go as their names are taken:
// a directory of many subdirectories holds their names and nothing more
// for each. The first block is small, each next one twice as large up to
// a bound, so a directory of few subdirectories holds little.
class name_blocks {
public:
    /// False when the name's room cannot be had.
    bool add(const char* name) {
        const size_t length = std::strlen(name) + 1;
        return or_when_out_of_memory(false, [&] {
            if (blocks_.empty() || blocks_.back().size() + length > blocks_.back().capacity()) {
                std::string block;
                block.reserve(next_block_bytes());
                blocks_.push_back(std::move(block));
            }
            blocks_.back().append(name, length);
            ++count_;
            return true;
        });
    }
    /// The names added, taken or not.
    size_t size() const { return count_; }
    /// Moves the next name not yet taken into `name`, whose room must
    /// hold any name, so nothing is allocated.
    void take_next(std::string& name) {
        const std::string& block = blocks_[block_];
        const size_t length = std::strlen(block.data() + at_);
        name.assign(block.data() + at_, length);
        at_ += length + 1;
        if (at_ < block.size()) return;
        std::string().swap(blocks_[block_]);
        ++block_;
        at_ = 0;
    }
    void clear() {
        std::vector<std::string>().swap(blocks_);
        count_ = block_ = at_ = 0;
    }

private:
    static constexpr size_t first_block_bytes = 2 * (max_entry_name + 1);
    static constexpr size_t largest_block_bytes = 64 * 1024;

    size_t next_block_bytes() const {
        return blocks_.empty() ? first_block_bytes : std::min(largest_block_bytes, 2 * blocks_.back().capacity());
    }

    std::vector<std::string> blocks_;
    size_t count_ = 0;
    size_t block_ = 0;  // of the next name to take
    size_t at_ = 0;     // in that block
};

struct directory_node {
    directory_node* parent = nullptr;
    size_t index = 0;  // among the parent's subdirectories
    std::string name;  // in the parent, to reach it again: room for any name
    std::string text;  // its full text, while subdirectories are to be opened
    // Its descriptor, held while subdirectories are to be opened, its
    // identity, and its listing while it is swept.
    directory_level level;
    size_t depth = 0;                // below the drive root
    std::atomic<bool> ready{false};  // read and swept
    name_blocks subdirectories;      // until each is taken
    size_t subdirectory_count = 0;   // to sweep, once it is swept
    // The subdirectories taken and not yet let go, in listing order, each
    // holding the one taken after it: nodes are made only as they are
    // taken, and the writer lets each go once it is written.
    std::unique_ptr<directory_node> first_child;
    directory_node* last_child = nullptr;
    std::unique_ptr<directory_node> next_sibling;
    bool written = false;  // with its subdirectories: let go at its parent's next turn
    size_t next_to_take = 0;
    size_t next_to_write = 0;
    // Children being opened from fd now, and whether every child is
    // taken: the last child opened lets go of fd and text.
    std::atomic<size_t> opening{0};
    std::atomic<bool> all_taken{false};
    held_lines lines;
    held_lines closing;  // written after its subdirectories' lines
    sweep_counters counters;
    space_totals totals;

    // The children are let go one after the other, not each inside the
    // one before.
    ~directory_node() {
        while (first_child) first_child = std::move(first_child->next_sibling);
        if (level.fd >= 0) close(level.fd);
    }
};

// A node made outside the lock, with room for any name, so that taking a
// subdirectory under the lock allocates nothing. Null when the memory
// cannot be had.
std::unique_ptr<directory_node> new_node() {
    std::unique_ptr<directory_node> node(new (std::nothrow) directory_node);
    if (node && !or_when_out_of_memory(false, [&] {
            node->name.reserve(max_entry_name + 1);
            return true;
        }))
        node.reset();
    return node;
}

// Takes the first of a directory's children out of its list.
std::unique_ptr<directory_node> first_child_out(directory_node& node) {
    std::unique_ptr<directory_node> first = std::move(node.first_child);
    node.first_child = std::move(first->next_sibling);
    if (!node.first_child) node.last_child = nullptr;
    return first;
}

// The names of a directory's subdirectories; false once one cannot be
// kept, which leaves the rest.
class subdirectory_names final : public subdirectory_visitor {
public:
    explicit subdirectory_names(name_blocks& names) : names_(names) {}
    bool visit(const find_record& entry) override {
        kept_ = names_.add(entry.name);
        return kept_;
    }
    bool all_kept() const { return kept_; }

private:
    name_blocks& names_;
    bool kept_ = true;
};

// A directory whose searches make room for the line of each file they
// find before it is acted on, and for one warning more. Where the room or
// the search's own memory cannot be had, the search finds nothing more,
// as the sequential sweep's does when memory runs out, and the room left
// takes the warning that the rest of the directory was left.
class directory_with_room final : public swept_directory {
public:
    directory_with_room(swept_directory& directory, held_lines& lines, size_t text_length)
        : directory_(directory), lines_(lines), text_length_(text_length) {
        lines_.make_room(warning_room());
    }

    bool find_first(find_record& record, const char* pattern, uint8_t attribute_mask) override {
        return with_room(
            or_when_out_of_memory(false, [&] { return directory_.find_first(record, pattern, attribute_mask); }),
            record);
    }
    bool find_next(find_record& record) override {
        return with_room(or_when_out_of_memory(false, [&] { return directory_.find_next(record); }), record);
    }
    delete_result delete_file(const find_record& entry) override { return directory_.delete_file(entry); }
    bool clear_attributes(const find_record& entry) override { return directory_.clear_attributes(entry); }
    int last_failure() const override { return directory_.last_failure(); }
    bool search_ended_early(const find_record& record) const override { return directory_.search_ended_early(record); }
    /// Whether a search ended for want of memory.
    bool cut_short() const { return cut_short_; }

private:
    size_t warning_room() const { return text_length_ + line_room_beyond_names; }
    bool with_room(bool found, const find_record& record) {
        if (!found) return false;
        const size_t line = text_length_ + std::strlen(record.name) + line_room_beyond_names;
        if (lines_.make_room(line + warning_room())) return true;
        cut_short_ = true;
        return false;
    }

    swept_directory& directory_;
    held_lines& lines_;
    const size_t text_length_;
    bool cut_short_ = false;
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
             size_t descriptors, look_ahead bound, size_t piece_bytes)
        : rules_(rules), encoding_(encoding), spare_after_(dos.searches().spare_after()), drive_root_(drive.identity),
          watch_(*drive.watch), descriptors_(descriptors), bound_(bound), piece_bytes_(piece_bytes) {}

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
    bool wait_until_ready(const directory_node& node);
    bool push_in_sweep_order(directory_node& node);
    void leave_the_stack(const directory_node& node);
    [[nodiscard]] int let_go_if_all_open(directory_node& node);
    void close_unneeded(int fd);
    directory_node* take_turn(directory_node& node, console& out);
    void give_back_a_descriptor(const directory_node& needed);
    bool reach_again(directory_node& node);
    bool found_below_root(directory_level& level, int fd, uint64_t known_at);
    void write_node(directory_node& node, sweep_results& out);
    void forget(directory_node& node, console& out);
    void let_go(std::unique_ptr<directory_node> node);

    sweep_rules& rules_;
    const text_encoding encoding_;
    const std::optional<timespec>& spare_after_;
    const directory_identity drive_root_;
    ancestor_watch& watch_;  // whether a directory still lies below the drive root
    const size_t descriptors_;
    const look_ahead bound_;
    const size_t piece_bytes_;
    directory_node* start_ = nullptr;

    std::mutex mutex_;
    std::condition_variable work_waiting_;
    std::condition_variable node_ready_;
    // Directories with subdirectories to take, the first to be written on top.
    std::vector<directory_node*> stack_;
    // Set for every sweep once the run must delete nothing more.
    std::atomic<bool>& stop_ = deleting_stopped;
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
    bool abandoned_ = false;                        // the writer stopped waiting for a directory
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
// A worker that cannot have a node leaves, once its directory is handed
// in: fewer workers go on.
void tree_run::work() {
    std::unique_ptr<directory_node> spare;
    directory_node* swept = nullptr;
    for (;;) {
        if (!spare) spare = new_node();
        after_unlock todo;
        directory_node* taken = nullptr;
        {
            std::unique_lock lock = lock_run();
            if (swept != nullptr) {
                --in_flight_;
                mark_ready(*swept, true, todo);
            }
            if (spare && !finished_ && !stop_ && may_take_more()) taken = &take_child(*stack_.back(), std::move(spare));
        }
        carry_out(todo);
        if (taken == nullptr && !spare) return;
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
    parent.subdirectories.take_next(child->name);
    child->depth = parent.depth + 1;
    child->lines.encoding = child->closing.encoding = encoding_;
    ++parent.opening;
    if (parent.next_to_take == parent.subdirectory_count) {
        leave_the_stack(parent);
        parent.all_taken = true;
    }
    ++ahead_;
    ++in_flight_;
    ++open_;
    directory_node& taken = *child;
    if (parent.last_child != nullptr)
        parent.last_child->next_sibling = std::move(child);
    else
        parent.first_child = std::move(child);
    parent.last_child = &taken;
    return taken;
}

// The parent's descriptor and text stay while `opening` counts this
// child, so both can be read without the lock.
void tree_run::open_and_sweep(directory_node& child) {
    directory_node& parent = *child.parent;
    errno = 0;
    child.level.fd = open_subdirectory(parent.level.fd, child.name, drive_root_, child.level);
    int reason = errno;
    if (child.level.fd >= 0 && (!found_below_root(child.level, child.level.fd, parent.level.moves_known) ||
                                !list_level(child.level, false, piece_bytes_))) {
        reason = errno;
        close(child.level.fd);
        child.level.fd = -1;
    }
    const bool entered = child.level.fd >= 0 && or_when_out_of_memory(false, [&] {
                             child.text = parent.text;
                             append_to_directory_text(child.text, parent.depth, child.name);
                             return true;
                         });
    if (child.level.fd >= 0 && !entered) {
        reason = ENOMEM;
        close(child.level.fd);
        child.level.fd = -1;
    }
    if (!entered) rules_.subdirectory_not_searched(child.lines, parent.text.c_str(), child.name.c_str(), reason);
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

// A directory cut short for want of memory, or whose subdirectories'
// names cannot be kept, is left there, with the warning of a directory
// not searched any further. One whose search of subdirectories ended
// early gets that warning after the subdirectories found, as the
// sequential sweep writes it.
void tree_run::sweep(directory_node& node) {
    listed_directory listed(node.level, spare_after_, stop_);
    directory_with_room directory(listed, node.lines, node.text.size());
    find_record entry{};
    uint16_t retry_count = 0;
    sweep_results results{node.lines, node.counters, node.totals, retry_count};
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

// A directory with subdirectories goes on the stack in its place in the
// order of writing, most often on top.
// Waking workers costs more than the work of a small directory: only as
// many are woken as there is new work for, the worker that pushed it
// going on with the first of it itself.
void tree_run::mark_ready(directory_node& node, bool by_worker, after_unlock& todo) {
    held_bytes_ += node.lines.text.size();
    if (node.level.fd >= 0 && node.subdirectory_count > 0 && !stop_) {
        if (push_in_sweep_order(node)) plan_waking(node.subdirectory_count - (by_worker ? 1 : 0), todo);
    } else {
        node.subdirectories.clear();
        node.subdirectory_count = 0;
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
// A directory the stack has no room for is left to the writer, which
// takes the subdirectories no worker took.
bool tree_run::push_in_sweep_order(directory_node& node) {
    const auto place = std::partition_point(
        stack_.begin(), stack_.end(), [&node](const directory_node* held) { return written_before(node, *held); });
    return or_when_out_of_memory(false, [&] {
        stack_.insert(place, &node);
        return true;
    });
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
    if (node.next_to_take < node.subdirectory_count || node.opening > 0) return -1;
    int unneeded = -1;
    if (node.level.fd >= 0 && &node != start_) unneeded = std::exchange(node.level.fd, -1);
    if (&node != start_) std::string().swap(node.text);
    node.subdirectories.clear();
    return unneeded;
}

// The writer, depth first, in listing order, up each directory's parent
// once its subdirectories are written.
void tree_run::write_in_order(directory_node& start, sweep_results& out) {
    write_node(start, out);
    directory_node* node = &start;
    while (node != nullptr && !abandoned_) {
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

// The next subdirectory of `node` to write, once it is ready. When no
// worker has taken it yet, this thread sweeps it itself. Null when it is
// not to be swept: the sweep is stopping, or `node` cannot be reached
// again, and then neither is the rest of its subdirectories.
// A subdirectory the writer has no node for is left, with the rest of
// `node`, as one that could not be reached again.
directory_node* tree_run::take_turn(directory_node& node, console& out) {
    if (!writer_spare_) writer_spare_ = new_node();
    std::unique_ptr<directory_node> written;  // let go once the lock is
    std::unique_lock lock = lock_run();
    if (node.first_child && node.first_child->written) written = first_child_out(node);
    const size_t index = node.next_to_write++;
    for (;;) {
        if (index < node.next_to_take) {
            directory_node* child = node.first_child.get();
            lock.unlock();
            let_go(std::move(written));
            if (wait_until_ready(*child)) return child;
            abandoned_ = true;
            return nullptr;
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
        errno = 0;
        if (!writer_spare_ || (node.level.fd < 0 && !reach_again(node))) {
            rules_.not_searched_further(out, node.text.c_str(), errno);
            break;
        }
        directory_node& taken = take_child(node, std::move(writer_spare_));
        lock.unlock();
        let_go(std::move(written));
        open_and_sweep(taken);
        after_unlock todo;
        lock.lock();
        --in_flight_;
        mark_ready(taken, false, todo);
        lock.unlock();
        carry_out(todo);
        return &taken;
    }
    node.next_to_write = node.next_to_take = node.subdirectory_count;
    node.all_taken = true;
    leave_the_stack(node);
    const int unneeded = let_go_if_all_open(node);
    lock.unlock();
    close_unneeded(unneeded);
    let_go(std::move(written));
    return nullptr;
}

// The directory is most often being swept: the writer looks again for a
// little while, giving way to the workers, before it sleeps until a
// worker wakes it for that directory alone. Once the run is stopping it
// waits a bounded time: the worker may have been stopped by a fault.
// False when the directory did not get ready.
bool tree_run::wait_until_ready(const directory_node& node) {
    for (int tries = 0; tries < 4; ++tries) {
        if (node.ready) return true;
        sched_yield();
    }
    std::unique_lock lock = lock_run();
    writer_waits_for_ = &node;
    const auto ready = [&node] { return bool(node.ready); };
    while (!ready() && !stop_) node_ready_.wait(lock);
    const bool got_ready = ready() || node_ready_.wait_for(lock, wait_for_a_stopped_worker, ready);
    writer_waits_for_ = nullptr;
    return got_ready;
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
    for (; from->level.fd < 0; from = from->parent)
        if (!or_when_out_of_memory(false, [&] {
                way.push_back(from);
                return true;
            }))
            return false;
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
    node.lines.write_to(out.out);
    add_counts(out.counters, node.counters);
    add_totals(out.totals, node.totals);
    held_bytes_ -= node.lines.text.size();
    std::string().swap(node.lines.text);
    std::vector<held_record>().swap(node.lines.records);
    std::string().swap(node.lines.record_texts);
    if (&node != start_) --ahead_;
    wake_held_back_workers();
}

// Only the writer reaches a directory once it is written, with its
// subdirectories: the lines kept for after them are written, the
// children still held let go (every one is taken and written), and the
// directory itself is let go at its parent's next turn, under the lock
// its parent's list is kept by.
void tree_run::forget(directory_node& node, console& out) {
    node.closing.write_to(out);
    while (node.first_child) let_go(first_child_out(node));
    node.written = true;
}

// A descriptor still held is counted free once closed.
void tree_run::let_go(std::unique_ptr<directory_node> node) {
    if (!node) return;
    const bool held_descriptor = node->level.fd >= 0;
    node.reset();
    if (!held_descriptor) return;
    --open_;
    wake_held_back_workers();
}

// A thread stopped by a fault may hold the lock for good: it is waited
// for a moment only, and then the others are woken without it, so the
// thread that waits for signals goes back to waiting for them.
void tree_run::stop() {
    stop_ = true;
    std::unique_lock lock(mutex_, std::defer_lock);
    const timespec moment{0, 1000 * 1000};
    for (int tries = 0; tries < 100 && !lock.try_lock(); ++tries) nanosleep(&moment, nullptr);
    work_waiting_.notify_all();
    node_ready_.notify_all();
}

void tree_run::finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    work_waiting_.notify_all();
}

// The signals that come from outside are held back in the threads of a
// sweep and waited for by one thread of its own, so none lands while a
// lock is held; a fault in a thread is handed to it as well. The first
// stops the workers at their next file; once what was done is written,
// the process ends as that signal would have ended it. From the first on,
// the end is bounded in time, and a second signal ends it at once.
class signal_watch {
public:
    explicit signal_watch(tree_run& run) : run_(run) {
        sigset_t outside;
        fill_with_signals_from_outside(outside);
        sigaddset(&outside, wake_signal);
        pthread_sigmask(SIG_BLOCK, &outside, &saved_);
        watching_ = start_thread(watcher_, watcher_stack_size, watch, this);
        if (watching_)
            signals_waited_for_by(watcher_);
        else
            pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    signal_watch(const signal_watch&) = delete;
    signal_watch& operator=(const signal_watch&) = delete;
    ~signal_watch() { end(); }

    bool watching() const { return watching_; }

    /// Ends the process here when a signal came.
    void end() {
        if (!watching_) return;
        watching_ = false;
        over_ = true;
        signals_no_longer_waited_for();
        pthread_kill(watcher_, wake_signal);
        pthread_join(watcher_, nullptr);
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
        if (first_ending_signal() != 0) end_by_signal(first_ending_signal());
    }

    /// Starts a thread with a stack of `stack_size` bytes; false when the
    /// system cannot start one.
    static bool start_thread(pthread_t& thread, size_t stack_size, void* (*body)(void*), void* argument) {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) return false;
        const bool started = pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                             pthread_create(&thread, &attributes, body, argument) == 0;
        pthread_attr_destroy(&attributes);
        return started;
    }

private:
    // It makes no call of the sweep's but stop(): a small stack.
    static constexpr size_t watcher_stack_size = 64 * 1024;

    static void* watch(void* self) {
        static_cast<signal_watch*>(self)->wait_for_signals();
        return nullptr;
    }

    void wait_for_signals() {
        sigset_t waited;
        fill_with_signals_to_wait_for(waited);
        sigaddset(&waited, wake_signal);
        pthread_sigmask(SIG_BLOCK, &waited, nullptr);
        for (;;) {
            const int signal_number = sigwaitinfo(&waited, nullptr);
            if (signal_number == wake_signal && over_) return;
            if (signal_number < 0 || signal_number == wake_signal) continue;
            if (take_signal(signal_number)) run_.stop();
        }
    }

    tree_run& run_;
    sigset_t saved_{};
    pthread_t watcher_{};
    bool watching_ = false;
    std::atomic<bool> over_{false};
};

// What a worker's stack holds: the static TLS the C library places at
// the top of each thread's stack (the 32 KiB buffer of a directory read
// among it), the stack for a fault's handler, and its frames through the
// sweep's rules, the formatter and the system's calls. Measured as the
// deepest byte a worker wrote (its stack, fresh from mmap, scanned from
// its lowest address for the first byte that is not zero) while sweeping
// names of 255 bytes in paths of 3,800 characters with -dp and -envdel:
// 76 KiB at most, all three included. A quarter of a MiB leaves room for
// three times that.
inline constexpr size_t worker_stack_size = 256 * 1024;

// A fault on a worker's stack is handled on a stack of its own, at the
// top of the worker's, which a stack overflow at the bottom leaves alone.
void* run_worker(void* run) {
    alignas(16) char fault_stack[32 * 1024];
    stack_t alternate{};
    alternate.ss_sp = fault_stack;
    alternate.ss_size = sizeof(fault_stack);
    sigaltstack(&alternate, nullptr);
    static_cast<tree_run*>(run)->work();
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    sigaltstack(&none, nullptr);
    return nullptr;
}

// The most a directory's listing takes at once, with room to spare.
inline constexpr size_t listing_room = listing_bound + 64 * 1024;

// A worker is started only while the address space has room for its
// stack beside those started, for a listing read by each worker and the
// writer at once, and for the lines held: in a small address space fewer
// workers leave that memory to the sweep, down to the sequential sweep,
// which holds no lines. Mapped and let go at once, nothing touched.
bool room_for_another_worker(unsigned started, const look_ahead& bound) {
    const size_t needed = worker_stack_size + (started + 2) * listing_room + bound.held_bytes;
    void* room = mmap(nullptr, needed, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return false;
    munmap(room, needed);
    return true;
}

// The workers that could be started; too few threads only means fewer.
std::vector<pthread_t> start_workers(tree_run& run, unsigned count, const look_ahead& bound) {
    std::vector<pthread_t> workers;
    if (!or_when_out_of_memory(false, [&] {
            workers.reserve(count);
            return true;
        }))
        return workers;
    for (unsigned i = 0; i < count; ++i) {
        pthread_t worker;
        if (!room_for_another_worker(i, bound) ||
            !signal_watch::start_thread(worker, worker_stack_size, run_worker, &run))
            break;
        workers.push_back(worker);
    }
    return workers;
}

}  // namespace

// The descriptors are shared with the drives' current paths: the sweep
// takes half of their budget, and at least enough for the start, one
// directory being read and one to reach again. Short of memory or of
// threads before anything is done, the core's own sweep does the work.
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
    list_level(start.level, false, piece_bytes_);
    start.lines.encoding = start.closing.encoding = results.out.names_read_as();
    std::unique_ptr<tree_run> run;
    if (!or_when_out_of_memory(false, [&] {
            start.text = directory_text(char('A' + drives.default_number() - 1), chain);
            run = std::make_unique<tree_run>(rules, dos_, start.lines.encoding, *drive, descriptors, bound_,
                                             piece_bytes_);
            return true;
        }))
        return false;
    signal_watch watch(*run);
    if (!watch.watching()) return false;
    std::vector<pthread_t> workers = start_workers(*run, workers_, bound_);
    if (workers.empty()) return false;
    run->start_at(start);
    run->write_in_order(start, results);
    // A worker stopped by a fault never returns: the run ends here.
    if (first_ending_signal() != 0) watch.end();
    run->finish();
    for (pthread_t worker : workers) pthread_join(worker, nullptr);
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
