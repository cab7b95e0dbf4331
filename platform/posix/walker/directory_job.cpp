#include "platform/posix/walker/directory_job.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <utility>

#include "platform/posix/drives/host_paths.h"

namespace voskarin::posix {
namespace {

// Longer than a directory of a few hundred entries takes to be opened and
// read from the caches (tens of microseconds), as long as one read from a
// disk takes.
inline constexpr auto read_from_the_disk = std::chrono::microseconds(250);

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

// The work's look at a directory proven below the root, its listing and
// its text.
step_outcome list_proven(const walk_context& walk, directory_job& job, directory_result& result) {
    walk.work.opened(result);
    if (const step_outcome listed = list_level(result.level, false, walk.search.piece_bytes); !listed) return listed;
    if (!or_when_out_of_memory(false, [&] {
            result.text = *job.parent_text;
            walk.work.append_name(result.text, job.parent_depth, job.name);
            return true;
        }))
        return {ENOMEM};
    return step_done;
}

// Opens the job's directory below its parent, never through a link nor
// into another mount, proves it below the drive root once it is open,
// lists it and gives it its text. One that is not entered holds no
// descriptor.
step_outcome open_below(const walk_context& walk, directory_job& job, directory_result& result) {
    directory_level& level = result.level;
    const opened_directory opened = open_subdirectory(job.parent_fd, job.name, walk.root);
    if (opened.fd < 0) return {opened.reason};
    level.fd = opened.fd;
    level.identity = opened.identity;
    level.identified = opened.identified;
    const step_outcome outcome = found_below_root(walk.watch, level, opened.fd, job.parent_moves_known)
                                     ? list_proven(walk, job, result)
                                     : step_outcome{reason_moved_out};
    if (outcome) return outcome;
    close(level.fd);
    level.fd = -1;
    level.listing.reset();
    return outcome;
}

// A directory that is not entered is warned about in its own lines, which
// name the directory it was to be opened from. One entered keeps its name,
// to be opened again by.
void enter_and_sweep(const walk_context& walk, directory_job& job, directory_result& result) {
    result.lines.encoding = result.closing.encoding = walk.encoding;
    result.entered = open_below(walk, job, result);
    if (!result.entered) {
        walk.work.not_entered(result.lines, *job.parent_text, job.name, result.entered.reason);
        return;
    }
    result.level.name.swap(job.name);
    walk.work.sweep(walk, result);
}

}  // namespace

bool name_blocks::add(const char* name) {
    const size_t length = std::strlen(name) + 1;
    return or_when_out_of_memory(false, [&] {
        if (blocks_.empty() || blocks_.back().size() + length > blocks_.back().capacity()) {
            std::string block;
            block.reserve(blocks_.empty() ? first_block_bytes
                                          : std::min(largest_block_bytes, 2 * blocks_.back().capacity()));
            blocks_.push_back(std::move(block));
        }
        blocks_.back().append(name, length);
        ++count_;
        return true;
    });
}

void name_blocks::take_next(std::string& name) {
    const std::string& block = blocks_[block_];
    const size_t length = std::strlen(block.data() + at_);
    name.assign(block.data() + at_, length);
    at_ += length + 1;
    if (at_ < block.size()) return;
    // The first, small block is kept for the task's next directory.
    if (block_ > 0) std::string().swap(blocks_[block_]);
    ++block_;
    at_ = 0;
}

void name_blocks::clear() {
    std::vector<std::string>().swap(blocks_);
    count_ = block_ = at_ = 0;
}

void name_blocks::clear_keeping_first_block() {
    if (!blocks_.empty()) {
        blocks_.resize(1);
        blocks_.front().clear();
    }
    count_ = block_ = at_ = 0;
}

// What a task held for its directory goes, but the room its texts and
// lists kept, so that a task used again makes workers allocate (and the
// owner free what another thread allocated) no more for each directory.
// A task whose directory is still held in the cache is not used again.
bool ready_again(directory_task& task) {
    directory_job& job = task.job;
    directory_result& result = task.result;
    if (result.level.cache != nullptr || result.level.fd >= 0 || !job.to_close.empty()) return false;
    if (job.name.capacity() < result.level.name.capacity()) job.name.swap(result.level.name);
    if (!or_when_out_of_memory(false, [&] {
            job.name.reserve(max_entry_name + 1);
            return true;
        }))
        return false;
    job.name.clear();
    job.parent_fd = -1;
    job.parent_text = nullptr;
    job.parent_depth = 0;
    job.parent_moves_known = 0;
    result.entered = step_done;
    result.level = directory_level();
    empty_keeping_small_room(result.text, most_text_kept_again);
    result.lines.clear(most_text_kept_again);
    result.closing.clear(most_text_kept_again);
    result.counters = {};
    result.totals = {};
    result.subdirectories.clear_keeping_first_block();
    result.staying = 0;
    result.removable = false;
    result.waited = false;
    task.owner = nullptr;
    task.next = nullptr;
    task.back = false;
    return true;
}

std::unique_ptr<directory_task> new_task() {
    std::unique_ptr<directory_task> task(new (std::nothrow) directory_task);
    if (task && !or_when_out_of_memory(false, [&] {
            task->job.name.reserve(max_entry_name + 1);
            return true;
        }))
        task.reset();
    return task;
}

// Runs the job but for what it carries to close, timed: a job that took
// as long as a read from the disk tells the owner the walk waits for it.
void run_job(const walk_context& walk, directory_task& task, closing_run& closer) {
    closer.close_each(task.job.to_close);
    const auto began = std::chrono::steady_clock::now();
    enter_and_sweep(walk, task.job, task.result);
    task.result.waited = std::chrono::steady_clock::now() - began > read_from_the_disk;
}

// A directory cut short for want of memory, or whose subdirectories'
// names cannot be kept, is left there, with the warning of a directory
// not searched any further. One whose search of subdirectories ended
// early gets that warning after the subdirectories found, as the
// sequential sweep writes it. A directory with subdirectories is watched
// before any is opened from it.
void drive_work::sweep(const walk_context& walk, directory_result& result) const {
    listed_directory listed(result.level, walk.search);
    directory_with_room directory(listed, result.lines, result.text.size());
    find_record entry{};
    sweep_results results{result.lines, result.counters, result.totals};
    rules_.sweep_files(directory, entry, result.text.c_str(), results);
    subdirectory_names names(result.subdirectories);
    if (rules_.each_subdirectory(directory, entry, names) && directory.search_ended_early(entry))
        rules_.not_searched_further(result.closing, result.text.c_str(), directory.last_failure());
    if (result.subdirectories.size() > 0) walk.watch.watch(result.level.fd);
    result.level.listing.reset();
    result.level.passed_directories.reset();
    if (names.all_kept() && !directory.cut_short()) return;
    result.subdirectories.clear();
    rules_.not_searched_further(result.lines, result.text.c_str(), ENOMEM);
}

void drive_work::append_name(std::string& text, size_t parent_depth, const std::string& name) const {
    append_to_directory_text(text, parent_depth, name);
}

}  // namespace voskarin::posix
