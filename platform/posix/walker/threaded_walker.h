// A tree swept by several workers on a host: a drive's, or a tree the
// host opened itself (walk_tree). The calling thread owns the walk
// (walk_owner.h): it hands out one directory at a time as a job, takes
// the result back whole and writes in the sweep's order, so what it
// writes is the same whatever the timing. Workers only run jobs
// (directory_job.h), taken from and handed back through the queues
// (job_queues.h).
//
// The parts, each in this folder:
//   threaded_walker   this walker: the walk's inputs, its threads (the
//                     workers and the one that waits for the signals),
//                     its start and its end
//   walk_owner        the owner: the tree, the work order, the pins in the
//                     descriptor cache, and in_order_writer.cpp, writing
//   job_queues        jobs out, results back, one mutex; the look-ahead
//   directory_job     one directory's job and result, and running it
//   held_lines        a directory's lines held until its turn
//   directory_work    what is done in each directory: a drive's sweep, or
//                     a host's own (a cleaning rule's)
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/posix/drives/drive_map.h"
#include "platform/posix/walk/directory_search.h"
#include "platform/posix/walker/directory_work.h"
#include "platform/posix/walker/job_queues.h"
#include "platform/tree_walker.h"

namespace voskarin::posix {

class threaded_walker final : public tree_walker {
public:
    /// `workers.first` workers to start with, up to `workers.most` while
    /// the disk is read; with fewer than two the core's own sequential
    /// sweep does the work. The drives and the options outlive
    /// the walker.
    threaded_walker(drive_map& drives, const search_options& options, worker_count workers, look_ahead bound = {})
        : drives_(drives), options_(options), workers_(workers), bound_(bound) {}

    /// Sweeps the directory the drive's chain stands at, which the DOS
    /// services have just entered and proven to lie below the drive's
    /// root, and everything below it.
    bool sweep_tree(drive_number drive, sweep_rules& rules, sweep_results& results) override;

private:
    drive_map& drives_;
    const search_options& options_;
    worker_count workers_;
    look_ahead bound_;
};

// A tree below a root the host opened and proved itself (a cleaning
// rule's), to be walked as a drive's tree is.
struct tree_to_walk {
    int root_fd;  // borrowed
    directory_identity identity;
    ancestor_watch& watch;
    descriptor_cache& cache;
    const std::string& text;       // the root's, as the work writes it
    const std::string& host_path;  // the root's on the host
};

/// Walks the tree with `workers` workers, doing `work` in each directory,
/// the root included; `results` is written only from the calling thread.
/// False, with nothing done, with fewer than two workers or short of
/// memory, descriptors or threads: the caller then sweeps it itself.
bool walk_tree(const tree_to_walk& tree, const directory_work& work, const search_options& options,
               worker_count workers, sweep_results& results, look_ahead bound = {});

/// The processors this process may run on.
unsigned processors_available();

/// `jobs` workers where they were asked for; else one per processor to
/// start with, and up to twice as many while the directories are read
/// from the disk, whose reads a processor's worker only waits for.
worker_count workers_for(std::optional<unsigned> jobs);

}  // namespace voskarin::posix
