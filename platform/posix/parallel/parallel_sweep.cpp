#include "platform/posix/parallel/parallel_sweep.h"

#include <pthread.h>
#include <sched.h>

#include <memory>
#include <vector>

#include "platform/posix/drives/host_paths.h"
#include "platform/posix/parallel/directory_node.h"
#include "platform/posix/parallel/signal_watch.h"
#include "platform/posix/parallel/tree_run.h"
#include "platform/posix/parallel/worker_threads.h"
#include "platform/posix/process/signal_endings.h"
#include "platform/posix/process/without_memory.h"

namespace voskarin::posix {
namespace {

// The descriptors are the drive map's one cache, shared with the drives'
// current paths; the sweep needs room in it for at least the start, one
// directory being read and one to reach again.
inline constexpr size_t fewest_descriptors = 3;

}  // namespace

// Short of memory or of threads before anything is done, the core's own
// sweep does the work.
bool parallel_sweep::sweep_tree(sweep_rules& rules, sweep_results& results) {
    drive_map& drives = dos_.drives();
    host_drive* drive = drives.default_drive();
    descriptor_cache& cache = drives.descriptors();
    if (workers_ < 2 || drive == nullptr || cache.capacity() < fewest_descriptors) return false;
    const directory_chain& chain = *drive->current;
    directory_node start;
    cache.make_room();
    start.level.fd = open_same_directory(chain.current_fd());
    if (start.level.fd < 0) return false;
    start.depth = start.level.depth = chain.depth();
    cache.hold(start.level, nullptr);
    start.level.moves_known = chain.level(chain.depth()).moves_known;
    list_level(start.level, false, piece_bytes_);
    start.lines.encoding = start.closing.encoding = results.out.names_read_as();
    std::unique_ptr<tree_run> run;
    std::string start_host_path;
    if (!or_when_out_of_memory(false, [&] {
            start.text = directory_text(char('A' + drives.default_number() - 1), chain);
            start_host_path = host_path_of(*drive, chain, chain.depth());
            run = std::make_unique<tree_run>(rules, dos_, start.lines.encoding, *drive, cache, bound_, piece_bytes_);
            return true;
        }))
        return false;
    signal_watch watch(*run);
    if (!watch.watching()) return false;
    std::vector<pthread_t> workers = start_workers(*run, workers_, bound_);
    if (workers.empty()) return false;
    run->start_at(start);
    run->write_in_order(start, start_host_path, results);
    // A worker stopped by a fault never returns: the run ends here.
    if (first_ending_signal() != 0) watch.end();
    run->finish();
    for (pthread_t worker : workers) pthread_join(worker, nullptr);
    watch.end();
    run.reset();
    start.release_subtree();
    cache.release(start.level);
    cache.close_run();
    return true;
}

unsigned processors_available() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return unsigned(CPU_COUNT(&set));
}

}  // namespace voskarin::posix
