// A drive's tree swept by several workers on a host. Workers take
// directories from one stack kept in the order they will be written, so
// the work stays near the order of a sequential sweep. Each opens its directory from its
// parent's descriptor under the rules of every step down, reads it to the
// end, runs the sweep's file pass into lines held for it, and lists its
// subdirectories. The calling thread alone writes: it takes the
// directories depth first, in listing order, writing their lines and
// adding their counts as the sequential sweep would, so what it writes is
// the same whatever the timing. When the directory it waits for is not
// taken yet, it sweeps that one itself.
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
