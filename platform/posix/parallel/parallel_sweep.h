// A drive's tree swept by several workers on a host. Workers take
// directories from one LIFO work stack kept in the order they will be
// written, so the work stays near the order of a sequential sweep. Each
// opens its directory from its parent's descriptor under the rules of
// every step down, reads it to the end, runs the sweep's file pass into
// lines held for it, and lists its subdirectories. The calling thread
// alone writes (the in-order flush): it takes the directories depth
// first, in listing order, writing their lines and adding their counts as
// the sequential sweep would, so what it writes is the same whatever the
// timing. When the directory it waits for is not taken yet, it sweeps
// that one itself.
//
// The parts, each in this folder:
//   parallel_sweep     this walker: starts the run, its workers and the
//                      signal watch, and ends them
//   tree_run           one run: the workers' side (take, open, sweep,
//                      hand in) and who owns which field
//   in_order_writer    the writer's side of the run: the in-order flush,
//                      a directory reached again through the descriptor
//                      cache (walk/descriptor_cache.h)
//   look_ahead_gate    backpressure: the bound on directories ahead,
//                      bytes held and descriptors; the one lock, and every
//                      wait and wake-up
//   work_stack         the LIFO work stack in the order of writing
//                      (written_before)
//   directory_node     one directory from taken to written, and its
//                      subdirectories' names, kept in blocks
//   held_lines         a directory's lines held until its turn, and the
//                      room made for each before a file is acted on
//   signal_watch       the thread that waits for the ending signals
//   worker_threads     the workers' threads, their stacks and room
//
// The work stack and the writer:
//
//   workers (any number)          work stack (LIFO,       the writer (the calling
//                                 first to write on top)  thread, alone writes)
//
//   take the first untaken  <---  [ start/a/a1 ]  top     depth first, in listing
//   child of the top one          [ start/a    ]          order: for the next child
//   open it below its parent,     [ start      ]  bottom  of the directory written,
//   sweep it into held lines                              wait until it is ready and
//   push it, if it has      --->  in its place in the     write its held lines and
//   subdirectories                order of writing        counts (in-order flush); if
//   mark it ready  --------------------------------->     no worker took it, take and
//                                                         sweep it here
//
//   A directory leaves the stack once its last child is taken. The
//   look-ahead gate holds workers back (backpressure) while the
//   directories taken and not written, the bytes held or the descriptors
//   reach their bound; what the writer writes lets them go again.
//
#pragma once

#include <cstddef>

#include "platform/posix/walk/directory_listing.h"
#include "platform/posix/files/posix_dos.h"
#include "platform/tree_walker.h"

namespace voskarin::posix {

// How far the workers may run ahead of the writer: directories taken and
// not yet written, and bytes of lines held. One directory's lines are
// never split, so a wide directory may hold more on its own.
struct look_ahead {
    size_t directories = 1024;
    size_t held_bytes = 1024 * 1024;
};

class parallel_sweep final : public tree_walker {
public:
    /// One worker per `workers`; with fewer than two the core's own
    /// sequential sweep does the work. Listings are read in pieces of
    /// `piece_bytes`.
    parallel_sweep(posix_dos& dos, unsigned workers, look_ahead bound = {}, size_t piece_bytes = listing_bound)
        : dos_(dos), workers_(workers), bound_(bound), piece_bytes_(piece_bytes) {}

    bool sweep_tree(sweep_rules& rules, sweep_results& results) override;

private:
    posix_dos& dos_;
    unsigned workers_;
    look_ahead bound_;
    size_t piece_bytes_;
};

/// The processors this process may run on.
unsigned processors_available();

}  // namespace voskarin::posix
