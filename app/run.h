// The program's entry: one whole run, from the help check to putting the
// starting drive and directory back.
#pragma once

#include "platform/platform.h"
#include "sweep/run_state.h"

namespace voskarin {

// `arguments` holds `argument_count` texts, the program's own name first;
// a drive argument's letter is put in upper case in place. Returns the
// exit status.
int run_voskarin(platform system, run_settings settings, int argument_count, char** arguments);

}  // namespace voskarin
