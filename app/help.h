// The three help pages and the title that opens every other run. Both
// write only on the text screen.
#pragma once

#include "sweep/run_state.h"

namespace voskarin {

// With no arguments, or with a first argument that begins with "?" or
// with "/?".
bool help_is_asked(int argument_count, char** arguments);

// Help is asked for with no arguments, or with a first argument that
// begins with "?" or with "/?". Shows the pages and returns true then.
bool show_help_if_asked(run_state& run, int argument_count, char** arguments);

void show_title(run_state& run);

}  // namespace voskarin
