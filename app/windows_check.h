// Windows creates temporary files while it runs, so the program refuses
// to run inside it.
#pragma once

#include "sweep/run_state.h"

namespace voskarin {

// True when Windows answers the multiplex interrupt (AX comes back 0).
bool windows_is_running(run_state& run);

}  // namespace voskarin
