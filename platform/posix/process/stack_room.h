// How much of the thread's stack is left, read from where the stack
// really ends, so the sweep stops going down a tree while there is still
// room to finish the level it is in, whatever the stack limit.
#pragma once

#include <cstddef>

namespace voskarin::posix {

/// Finds where the calling thread's stack ends. Called once at the start
/// of a thread (it may read /proc); stack_left reads it again otherwise.
void note_stack_end();

/// Bytes of stack left below the caller's frame; 0 when unknown.
size_t stack_left();

/// Room one more directory level takes (the sweep's frames for it) with
/// what the deepest work in a level may need below them (the system's
/// calls, the formatter, a signal handler on the thread's own stack).
inline constexpr size_t stack_room_for_a_level = 64 * 1024;

/// Room the run needs at its start: that of a level, for the drive's
/// root, the frames above the sweep being within its margin (a run on a
/// small tree ends normally with 15 KiB left at the start, and faults
/// with 11).
inline constexpr size_t stack_needed_to_start = stack_room_for_a_level;

/// True when the stack is known, and too small to start on.
bool stack_too_small_to_start();

}  // namespace voskarin::posix
