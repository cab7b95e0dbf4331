// How the program ends when a signal would end it: the last steps
// registered here run (each must be async-signal-safe), then the signal
// ends the process with its default action, so the exit status says
// which signal it was. Every signal whose default action ends the process
// and that can be caught is handled so, the faults too: their handler
// runs on a stack of its own, so even a stack overflow runs the last
// steps.
#pragma once

namespace voskarin::posix {

using last_step = void (*)();

/// Adds a step to run before the signal ends the process; at most four.
void add_last_step(last_step step);

/// Sets the handlers, leaving alone each signal the program was started
/// with ignored (as a background job of a shell can be).
void end_with_last_steps_on_signals();

}  // namespace voskarin::posix
