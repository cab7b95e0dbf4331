// The workers' threads: as many as were asked for and the address space
// has room for.
#pragma once

#include <pthread.h>

#include <vector>

#include "platform/posix/parallel/parallel_sweep.h"
#include "platform/posix/parallel/tree_run.h"

namespace voskarin::posix {

/// The workers of `run` that could be started, up to `count`; too few
/// threads only means fewer.
std::vector<pthread_t> start_workers(tree_run& run, unsigned count, const look_ahead& bound);

}  // namespace voskarin::posix
