// The environment directory sweep of "-envdel": every file ("*.*") in the
// directories that TMP and TEMP name and in every directory below them.
#pragma once

#include "sweep/run_state.h"

namespace voskarin {

// Done when "-envdel" is read: finds TMP and TEMP (names matched ignoring
// case, the first matching entry counts). False, with the error written,
// when neither is set.
bool look_up_env_directories(run_state& run);

// Sweeps the TMP tree, then the TEMP tree unless it names the same
// directory ignoring case. Nothing outside the directory named is ever
// deleted: a value that names no drive and directory, or a directory
// that cannot be entered, is reported and left alone.
void sweep_env_directories(run_state& run);

}  // namespace voskarin
