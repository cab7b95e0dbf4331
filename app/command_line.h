// The argument loop, the verification of each drive on the screen, and
// the checks made once every argument has been read.
#pragma once

#include "platform/text_screen.h"
#include "sweep/run_state.h"

namespace voskarin {

// Where the verification line stands: the text position read when the
// last drive argument was shown, and the column offset of the next one
// (3 more for each drive argument shown; never reset during a run).
struct verification_line {
    screen_position start{1, 1};
    int offset = 0;
};

// Reads the arguments from the first to the last, each one as the switch
// or the drive it is; the first one that ends the run ends the loop.
// Returns keep_running, or the exit status of an ending.
int read_arguments(run_state& run, int argument_count, char** arguments, verification_line& line);

// The completion line, the line break after the loop and the errors that
// only show once every argument has been seen. Returns keep_running, or
// the exit status of an ending.
int check_after_arguments(run_state& run, int argument_count, char** arguments, const verification_line& line);

}  // namespace voskarin
