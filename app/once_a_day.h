// The once-a-day run gate: a four-byte stamp in C:\VOSKARIN.DAT keeps the
// time of the last run let through, and a second run within 86400
// seconds is refused.
#pragma once

#include "sweep/run_state.h"

namespace voskarin {

// "-onceaday" as the argument loop reads it: keep_running when the run
// may go ahead; otherwise the not-due ending (message, two-second pause)
// or the state-file failure, and the exit status.
int pass_once_a_day_gate(run_state& run);

}  // namespace voskarin
