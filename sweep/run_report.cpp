/*
 * Writes the run's totals, taking the end time at the call itself.
 */
#include "sweep/run_report.h"

namespace voskarin {

void print_run_report(run_state& run, uint32_t start_time) {
    print_space_and_time(run.system.out, run.totals, run.settings.dry_run, start_time, run.system.dos.calendar_time());
}

}  // namespace voskarin
