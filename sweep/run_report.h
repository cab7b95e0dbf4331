// The run report: the space reclaimed and the elapsed run time, as
// core/space_report.h writes them, with the run's own figures.
#pragma once

#include <cstdint>

#include "core/space_report.h"
#include "sweep/run_state.h"

namespace voskarin {

// `start_time` is the calendar time at which the work phase began.
void print_run_report(run_state& run, uint32_t start_time);

}  // namespace voskarin
