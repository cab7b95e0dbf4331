/*
 * Turns the answer of identify_windows into yes or no.
 */
#include "app/windows_check.h"

namespace voskarin {

bool windows_is_running(run_state& run) { return run.system.dos.identify_windows() == 0; }

}  // namespace voskarin
