// A tree walker of the in-memory DOS, for the tests of the walker's
// contract. It sweeps the drive's current directory and every
// directory below it with several threads, each taking any directory
// found and not yet swept, in an order of its own, over directories read
// in the fake's pieces. Once every directory is swept, it writes what the
// rules wrote and adds what they counted in the sweep's order, as a
// host's parallel sweep does. Small and plain: it proves the contract,
// it is not fast.
#pragma once

#include "platform/fake/fake_dos.h"
#include "platform/tree_walker.h"

namespace voskarin {

class fake_tree_walker final : public tree_walker {
public:
    /// `threads` sweep at once; `seed` picks the order they take the
    /// directories in.
    fake_tree_walker(fake_dos& dos, unsigned threads, unsigned seed = 1) : dos_(dos), threads_(threads), seed_(seed) {}

    /// Leaves the sweep to the core where the core's sweep would find no
    /// directory text or find record, so that it reports it.
    bool sweep_tree(drive_number drive, sweep_rules& rules, sweep_results& results) override;

    int trees_swept() const { return trees_swept_; }

private:
    fake_dos& dos_;
    const unsigned threads_;
    const unsigned seed_;
    int trees_swept_ = 0;
};

}  // namespace voskarin
