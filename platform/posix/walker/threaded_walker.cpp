#include "platform/posix/walker/threaded_walker.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/posix/drives/host_paths.h"
#include "platform/posix/process/signal_endings.h"
#include "platform/posix/process/without_memory.h"
#include "platform/posix/walker/walk_owner.h"

namespace voskarin::posix {
namespace {

// The descriptors are the drive map's one cache, shared with the drives'
// current paths; the walk needs room in it for at least the start, one
// directory being read and one to reach again.
inline constexpr size_t fewest_descriptors = 3;

// What a worker's stack holds: the static TLS the C library places at
// the top of each thread's stack (the buffer of a directory read among
// it), the stack for a fault's handler, and its frames through the
// sweep's rules, the formatter and the system's calls. Measured as the
// deepest byte a worker wrote (its stack, fresh from mmap, scanned from
// its lowest address for the first byte that is not zero) while sweeping
// names of 255 bytes in paths of 3,800 characters with -dp and -envdel:
// 76 KiB at most, all three included, with a buffer of 32 KiB; with the
// 64 KiB one now, about 108 KiB. A quarter of a MiB leaves room for
// twice that.
inline constexpr size_t worker_stack_size = 256 * 1024;

// The stack a fault's handler runs on, at the top of the worker's.
inline constexpr size_t fault_stack_size = 32 * 1024;

// The most a directory's listing takes at once, with room to spare.
inline constexpr size_t listing_room = listing_bound + 64 * 1024;

// The signal that wakes the thread waiting for the ending signals once
// the sweep is over; ignored by default, so one from outside is harmless.
inline constexpr int wake_signal = SIGURG;

// Jobs the queue holds for each worker: enough that none runs out while
// the owner, woken once they run low, makes more.
inline constexpr size_t jobs_waiting_per_worker = 4;

// It makes no call of the sweep's but stop(): a small stack.
// Past the static TLS at its top, the directory read's buffer among it.
inline constexpr size_t watcher_stack_size = 64 * 1024 + 96 * 1024;

bool start_thread(pthread_t& thread, size_t stack_size, void* (*body)(void*), void* argument) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    const bool started = pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                         pthread_create(&thread, &attributes, body, argument) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

// The signals that come from outside are held back in the threads of a
// walk and waited for by one thread of its own, so none lands while a
// lock is held; one that lands in another thread is handed to it. The
// first stops the walk; once what was done is written, the process ends
// as that signal would have ended it.
class signal_watch {
public:
    explicit signal_watch(job_queues& queues);
    signal_watch(const signal_watch&) = delete;
    signal_watch& operator=(const signal_watch&) = delete;
    ~signal_watch() { end(); }

    bool watching() const { return watching_; }
    /// Ends the process here when a signal came.
    void end();

private:
    static void* watch(void* self);
    void wait_for_signals();

    job_queues& queues_;
    sigset_t saved_{};
    pthread_t watcher_{};
    bool watching_ = false;
    std::atomic<bool> over_{false};
};

// The watcher starts with every signal it waits for held back, a fault
// sent to it included, so none reaches it before it waits; this thread
// then holds back only those from outside, as its own faults are its own.
signal_watch::signal_watch(job_queues& queues) : queues_(queues) {
    sigset_t waited;
    fill_with_signals_to_wait_for(waited);
    sigaddset(&waited, wake_signal);
    pthread_sigmask(SIG_BLOCK, &waited, &saved_);
    watching_ = start_thread(watcher_, watcher_stack_size, watch, this);
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    if (!watching_) return;
    sigset_t outside;
    fill_with_signals_from_outside(outside);
    sigaddset(&outside, wake_signal);
    pthread_sigmask(SIG_BLOCK, &outside, nullptr);
    signals_waited_for_by(watcher_);
}

void signal_watch::end() {
    if (!watching_) return;
    watching_ = false;
    over_ = true;
    signals_no_longer_waited_for();
    pthread_kill(watcher_, wake_signal);
    pthread_join(watcher_, nullptr);
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    if (first_ending_signal() != 0) end_by_signal(first_ending_signal());
}

void* signal_watch::watch(void* self) {
    static_cast<signal_watch*>(self)->wait_for_signals();
    return nullptr;
}

void signal_watch::wait_for_signals() {
    sigset_t waited;
    fill_with_signals_to_wait_for(waited);
    sigaddset(&waited, wake_signal);
    pthread_sigmask(SIG_BLOCK, &waited, nullptr);
    for (;;) {
        const int signal_number = sigwaitinfo(&waited, nullptr);
        if (signal_number == wake_signal && over_) break;
        if (signal_number < 0 || signal_number == wake_signal) continue;
        if (take_signal(signal_number)) queues_.stop();
    }
    // A signal handed to this thread before the walk ended may wait with
    // the wake, which the kernel gives first: it is taken before this
    // thread ends, or it would be lost with it.
    const timespec none{};
    for (int signal_number; (signal_number = sigtimedwait(&waited, nullptr, &none)) > 0;)
        if (signal_number != wake_signal) take_signal(signal_number);
}

struct worker_input {
    job_queues& queues;
    const walk_context& walk;
};

// A fault on a worker's stack is handled on a stack of its own, which a
// stack overflow at the bottom leaves alone.
void* run_worker(void* input) {
    alignas(16) char fault_stack[fault_stack_size];
    stack_t alternate{};
    alternate.ss_sp = fault_stack;
    alternate.ss_size = sizeof(fault_stack);
    sigaltstack(&alternate, nullptr);
    const worker_input& worker = *static_cast<const worker_input*>(input);
    {
        closing_run closer(descriptors_handed_out_to_close);
        directory_task* done = nullptr;
        while (directory_task* task = worker.queues.next_job(done)) {
            run_job(worker.walk, *task, closer);
            done = task;
        }
    }
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    sigaltstack(&none, nullptr);
    return nullptr;
}

// A worker is started only while the address space has room for its
// stack beside those started, for a listing read by each worker and the
// owner at once, and for the lines held: in a small address space fewer
// workers leave that memory to the sweep, down to the sequential sweep,
// which holds no lines. Mapped and let go at once, nothing touched.
bool room_for_another_worker(unsigned started, const look_ahead& bound) {
    const size_t needed = worker_stack_size + (started + 2) * listing_room + bound.held_bytes;
    void* room = mmap(nullptr, needed, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return false;
    munmap(room, needed);
    return true;
}

// The workers of a walk, started up to `first` at once and one by one
// up to `most` as the owner asks; too few threads only means fewer.
class worker_pool final : public worker_starter {
public:
    worker_pool(worker_input& input, worker_count count, const look_ahead& bound)
        : input_(input), count_(count), bound_(bound) {
        if (!or_when_out_of_memory(false, [&] {
                threads_.reserve(count.most);
                return true;
            }))
            count_.most = 0;
    }
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;
    ~worker_pool() = default;

    void start_first() {
        while (threads_.size() < count_.first && start_one()) {
        }
    }
    bool start_one() override {
        pthread_t worker;
        if (threads_.size() >= count_.most || !room_for_another_worker(unsigned(threads_.size()), bound_) ||
            !start_thread(worker, worker_stack_size, run_worker, &input_))
            return false;
        threads_.push_back(worker);
        return true;
    }
    void join_all() {
        for (pthread_t worker : threads_) pthread_join(worker, nullptr);
    }

private:
    worker_input& input_;
    worker_count count_;
    const look_ahead& bound_;
    std::vector<pthread_t> threads_;
};

// A start opened again from `fd` with a place of its own in its entries,
// held in the cache for the whole walk, and listed; null where it cannot
// be had, or listed when it `must_list`.
std::unique_ptr<directory_node> open_start(int fd, size_t depth, uint64_t moves_known, descriptor_cache& cache,
                                           const search_options& options, bool must_list) {
    std::unique_ptr<directory_node> start = new_node();
    if (!start) return nullptr;
    directory_level& level = start->result().level;
    cache.make_room();
    level.fd = open_same_directory(fd);
    if (level.fd < 0) return nullptr;
    start->depth = level.depth = depth;
    cache.hold(level, nullptr);
    level.moves_known = moves_known;
    // Else a start that cannot be listed has nothing found in it, as in
    // the sequential sweep.
    if (!list_level(level, false, options.piece_bytes) && must_list) {
        cache.release(level);
        return nullptr;
    }
    return start;
}

// The walk from its start, which the owner sweeps first, before any
// worker is started: a start without subdirectories needs none. Where no
// worker can be started after all, the owner runs every job itself.
// False, with nothing done, short of memory, of room for a worker or of
// the thread that waits for the signals.
bool walk_from(directory_node& start, const std::string& start_host_path, const walk_context& walk,
               descriptor_cache& cache, worker_count workers_wanted, look_ahead bound, sweep_results& results) {
    job_queues queues(jobs_waiting_per_worker * workers_wanted.first);
    worker_input input{queues, walk};
    worker_pool workers(input, workers_wanted, bound);
    std::unique_ptr<walk_owner> owner;
    if (!or_when_out_of_memory(false, [&] {
            owner = std::make_unique<walk_owner>(walk, cache, queues, bound, workers);
            return true;
        }))
        return false;
    signal_watch watch(queues);
    if (!watch.watching() || !room_for_another_worker(0, bound)) return false;
    start.result().lines.encoding = start.result().closing.encoding = walk.encoding;
    walk.work.sweep(walk, start.result());
    if (start.result().subdirectories.size() > 0) workers.start_first();
    owner->run(start, start_host_path, results);
    // A worker stopped by a fault never returns: the run ends here.
    if (first_ending_signal() != 0) watch.end();
    queues.finish();
    workers.join_all();
    watch.end();
    owner.reset();
    start.release_subtree();
    return true;
}

// The start's descriptor is let go and the leaves' closed whatever the
// walk did.
bool walk_and_close(std::unique_ptr<directory_node> start, const std::string& start_host_path, const walk_context& walk,
                    descriptor_cache& cache, worker_count workers, look_ahead bound, sweep_results& results) {
    const bool walked = walk_from(*start, start_host_path, walk, cache, workers, bound, results);
    cache.release(start->result().level);
    if (walked) cache.close_run();
    return walked;
}

}  // namespace

// Short of memory or of threads before anything is done, the core's own
// sweep does the work. The start is the directory the drive's chain
// stands at.
bool threaded_walker::sweep_tree(drive_number number, sweep_rules& rules, sweep_results& results) {
    host_drive* drive = drives_.drive(number);
    descriptor_cache& cache = drives_.descriptors();
    if (workers_.first < 2 || drive == nullptr || cache.capacity() < fewest_descriptors) return false;
    const directory_chain& chain = *drive->current;
    std::unique_ptr<directory_node> start =
        open_start(chain.current_fd(), chain.depth(), chain.level(chain.depth()).moves_known, cache, options_, false);
    if (!start) return false;
    std::string start_host_path;
    if (!or_when_out_of_memory(false, [&] {
            start->result().text = directory_text(letter_of_drive(number), chain);
            start_host_path = host_path_of(*drive, chain, chain.depth());
            return true;
        })) {
        cache.release(start->result().level);
        return false;
    }
    const drive_work work(rules);
    const walk_context walk{work, drive->identity, *drive->watch, options_, results.out.names_read_as()};
    return walk_and_close(std::move(start), start_host_path, walk, cache, workers_, bound_, results);
}

bool walk_tree(const tree_to_walk& tree, const directory_work& work, const search_options& options,
               worker_count workers, sweep_results& results, look_ahead bound) {
    if (workers.first < 2 || tree.cache.capacity() < fewest_descriptors) return false;
    std::unique_ptr<directory_node> start = open_start(tree.root_fd, 0, 0, tree.cache, options, true);
    if (!start) return false;
    if (!or_when_out_of_memory(false, [&] {
            start->result().text = tree.text;
            return true;
        })) {
        tree.cache.release(start->result().level);
        return false;
    }
    const walk_context walk{work, tree.identity, tree.watch, options, results.out.names_read_as()};
    return walk_and_close(std::move(start), tree.host_path, walk, tree.cache, workers, bound, results);
}

unsigned processors_available() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return unsigned(CPU_COUNT(&set));
}

worker_count workers_for(std::optional<unsigned> jobs) {
    if (jobs) return {*jobs, *jobs};
    const unsigned processors = processors_available();
    return {processors, 2 * processors};
}

}  // namespace voskarin::posix
