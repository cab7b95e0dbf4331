// How the program ends when a signal would end it: the run deletes
// nothing more, the last steps registered here run (each must be
// async-signal-safe), then the first signal ends the process with its
// default action, so the exit status says which signal it was. Every
// signal whose default action ends the process and that can be caught is
// handled so, the faults too: their handler runs on a stack of its own,
// so even a stack overflow runs the last steps.
//
// Where the signal lands matters. While what it would cut apart is under
// way (a deletion and its line, a write of standard output), the thread
// holds the ending back (ending_held) and ends once that is done, never
// between the two. During a sweep with workers one thread waits for the
// signals: one sent from outside that lands in another thread is passed
// to it, and that thread goes on to its next file as every other does. A
// real fault (the kernel's, of the thread itself) is handed over too, and
// that thread, which cannot go on, goes no further.
//
// The last steps are given a bounded time while they write (a stalled
// standard output must not hold the end back), and a second signal ends
// the process at once, still by the first.
#pragma once

#include <pthread.h>

#include <csignal>

namespace voskarin::posix {

using last_step = void (*)();

/// Seconds an output under way may take nothing once an ending signal
/// came, before the run ends without it.
inline constexpr unsigned seconds_to_end = 2;

/// Once the end is bounded, a write that made progress gives what is
/// held its time again: only an output that stalls is cut off, never one
/// that a busy machine makes slow. Async-signal-safe: alarm() only.
void extend_the_end();

/// Around each write of the program's output (standard output and error,
/// the journal): only while one is under way does the bound end the run,
/// so a deletion that takes long after the signal still gets its line.
/// Async-signal-safe.
void output_begins();
void output_ends();

// `begin` called for as long as the object lives: `end` when it goes.
template <void (*begin)(), void (*end)()>
class while_alive {
public:
    while_alive() { begin(); }
    ~while_alive() { end(); }
    while_alive(const while_alive&) = delete;
    while_alive& operator=(const while_alive&) = delete;
};

using output_under_way = while_alive<output_begins, output_ends>;

/// Adds a step to run before the signal ends the process; at most four.
void add_last_step(last_step step);

/// Sets the handlers, leaving alone each signal the program was started
/// with ignored (as a background job of a shell can be).
void end_with_last_steps_on_signals();

/// The ending signals that come from outside (not the faults a thread
/// makes itself), to be held back in the threads of a sweep.
void fill_with_signals_from_outside(sigset_t& set);

/// What the thread that waits for signals waits for: every signal
/// handled, and the alarm that bounds the end.
void fill_with_signals_to_wait_for(sigset_t& set);

/// From now on a signal that lands in a thread other than `waiter` is
/// handed to `waiter`, which waits for it; until
/// signals_no_longer_waited_for().
void signals_waited_for_by(pthread_t waiter);
void signals_no_longer_waited_for();

/// Whether a thread was stopped for good by a real fault: what it was
/// doing will never be done.
bool a_thread_faulted();

/// While held (the calls nest), an ending signal that lands in this
/// thread, when no thread waits for the signals, waits: the last release
/// ends the process. Only the thread that takes the signals holds it.
void hold_endings();
void release_endings();

using ending_held = while_alive<hold_endings, release_endings>;

/// For the thread that waits: `signal_number` came. True when it is the
/// first, and then the end is bounded from now on; false when it ends
/// nothing (an alarm the program was started with ignored).
bool take_signal(int signal_number);

/// The first ending signal, once one came; 0 before.
int first_ending_signal();

/// Ends the process as the first signal would have, once its last steps
/// are run (within the bound); for a signal that was waited for.
[[noreturn]] void end_by_signal(int signal_number);

/// Ends the process by the first signal at once, with nothing more
/// written: on a second signal, or when the bound is reached.
[[noreturn]] void end_at_once();

}  // namespace voskarin::posix
