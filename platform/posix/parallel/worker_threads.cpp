#include "platform/posix/parallel/worker_threads.h"

#include <signal.h>
#include <sys/mman.h>

#include "platform/posix/parallel/signal_watch.h"
#include "platform/posix/process/without_memory.h"
#include "platform/posix/walk/directory_listing.h"

namespace voskarin::posix {
namespace {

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

// The stack a fault's handler runs on, at the top of the worker's.
inline constexpr size_t fault_stack_size = 32 * 1024;

// The most a directory's listing takes at once, with room to spare.
inline constexpr size_t listing_room = listing_bound + 64 * 1024;

// A fault on a worker's stack is handled on a stack of its own, which a
// stack overflow at the bottom leaves alone.
void* run_worker(void* run) {
    alignas(16) char fault_stack[fault_stack_size];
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

}  // namespace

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

}  // namespace voskarin::posix
