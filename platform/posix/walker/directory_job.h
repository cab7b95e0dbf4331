// One directory's work, as a worker does it. The owner of the walk hands a
// worker a job; the worker opens the directory below its parent, proves it
// below the drive root, lists it, sweeps its files by the rules into held
// lines, lists its subdirectories and hands back the result. Job and
// result travel as one task, whole: nothing in a task is shared while a
// worker holds it. The job borrows its parent's descriptor and text, which
// the owner keeps open and unchanged until the result is back; what every
// job reads (the walk) nothing changes while the walk runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/sweep_counts.h"
#include "platform/console.h"
#include "platform/posix/process/without_memory.h"
#include "platform/posix/walk/ancestor_watch.h"
#include "platform/posix/walk/directory_chain.h"
#include "platform/posix/walk/directory_search.h"
#include "platform/posix/walker/directory_work.h"
#include "platform/posix/walker/held_lines.h"
#include "platform/tree_walker.h"

namespace voskarin::posix {

// What every job of one walk reads. The work and the watch may be
// called from several threads at once.
struct walk_context {
    const directory_work& work;
    directory_identity root;  // of the drive
    ancestor_watch& watch;    // whether a directory still lies below the root
    search_options search;
    text_encoding encoding;  // of the console the lines go to
};

// The names of a directory's subdirectories in listing order, each
// followed by a NUL, in blocks that are let go as their names are taken:
// a directory of many subdirectories holds their names and nothing more
// for each. The first block is small, each next one twice as large up to
// a bound, so a directory of few subdirectories holds little.
class name_blocks {
public:
    /// False when the name's room cannot be had.
    bool add(const char* name);
    /// The names added, taken or not.
    size_t size() const { return count_; }
    /// Moves the next name not yet taken into `name`, whose room must
    /// hold any name, so nothing is allocated.
    void take_next(std::string& name);
    void clear();
    /// The same, the small first block kept for another directory's names.
    void clear_keeping_first_block();

private:
    static constexpr size_t first_block_bytes = 2 * (max_entry_name + 1);
    static constexpr size_t largest_block_bytes = 64 * 1024;

    std::vector<std::string> blocks_;
    size_t count_ = 0;
    size_t block_ = 0;  // of the next name to take
    size_t at_ = 0;     // in that block
};

struct directory_job {
    int parent_fd = -1;
    const std::string* parent_text = nullptr;
    size_t parent_depth = 0;  // below the drive root
    uint64_t parent_moves_known = 0;
    std::string name;  // in the parent, with room for any name
    // Descriptors of directories the owner is done with, closed by
    // whoever runs the job, before it, each stretch of contiguous numbers
    // with one call: closing them would cost the owner more than handing
    // them out. Empty once closed: the owner counts them back when the
    // task comes back, by the size it handed out.
    std::vector<int> to_close;
};

// Descriptors handed out with one job to be closed, once as many wait.
inline constexpr size_t descriptors_handed_out_to_close = 256;

struct directory_result {
    // Done, or why the directory was not entered.
    step_outcome entered;
    // Its descriptor, still open when there are subdirectories to open
    // from it, and what proving them below the root needs.
    directory_level level;
    std::string text;    // its full text
    held_lines lines;    // its own
    held_lines closing;  // written after its subdirectories'
    sweep_counters counters;
    space_totals totals;
    name_blocks subdirectories;
    // For a work that removes the directories it empties: the entries
    // that stay once the run is done (its subdirectories not removed
    // counted as they are done), and whether it may be removed then.
    size_t staying = 0;
    bool removable = false;
    // Its job took as long as a read from the disk: one cached is sooner.
    bool waited = false;
};

struct directory_task {
    directory_job job;
    directory_result result;
    void* owner = nullptr;           // whose task it is, to the owner of the walk
    directory_task* next = nullptr;  // in the queue it waits in
    bool back = false;               // handed back: set under the queues' mutex
};

/// A task with room for any name; null when the memory cannot be had.
std::unique_ptr<directory_task> new_task();

/// Makes a task whose result was written ready for another job, as
/// new_task() makes one; false when it cannot be used again.
bool ready_again(directory_task& task);

/// Runs the job, on any thread, first closing what it carries to close
/// with `closer`.
void run_job(const walk_context& walk, directory_task& task, closing_run& closer);

}  // namespace voskarin::posix
