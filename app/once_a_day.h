// The once-a-day run gate: a four-byte stamp in C:\VOSKARIN.DAT keeps the
// time of the last run let through, and a second run within 86400
// seconds is refused.
#pragma once

#include <cstdint>

#include "sweep/run_state.h"

namespace voskarin {

// Time left until the next run may go ahead; hours are reduced modulo 24.
struct time_left {
    uint32_t hours = 0;
    uint32_t minutes = 0;
    uint32_t seconds = 0;
};

enum class gate_answer {
    go_ahead,           // a new stamp has just been written (none in a dry run)
    not_due,            // the time left is set; the file is unchanged
    state_file_failed,  // the state-file error has been written
};

gate_answer check_once_a_day(run_state& run, time_left& left);

// "-onceaday" as the argument loop reads it: keep_running when the run
// may go ahead; otherwise the not-due ending (message, two-second pause)
// or the state-file failure, and the exit status.
int pass_once_a_day_gate(run_state& run);

// Waits two seconds by the time-of-day clock.
void pause_two_seconds(dos_services& dos);

}  // namespace voskarin
