// The directory tree sweep: deletes every file that matches a pattern in a
// directory and in every directory below it, whatever its read-only,
// hidden and system attributes, reporting and counting as it goes.
#pragma once

#include <cstdint>

#include "sweep/run_state.h"

namespace voskarin {

// Enters `start` ("\" for the root of the default drive, a full path, or
// a path relative to the current directory) and sweeps it for `pattern`.
// The caller makes the drive to sweep the default drive first. `root` is
// the drive's root text in a buffer of root_capacity characters; a
// backslash is appended in place when there is room. When `start` cannot
// be entered, nothing is searched or deleted anywhere and a message says
// so. Returns false in that case.
bool sweep_directory_tree(run_state& run, const char* start, const char* pattern, char* root, uint32_t cluster_size);

}  // namespace voskarin
