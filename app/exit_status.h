// Exit statuses of the program, and the value that says a step found no
// reason to end the run.
#pragma once

namespace voskarin {

inline constexpr int exit_success = 0;         // help shown, or the run completed
inline constexpr int exit_refused = 5;         // bad command line, failed drive, Windows
inline constexpr int exit_not_due = 10;        // once-a-day gate closed, or its state file failed
inline constexpr int exit_not_restored = 255;  // completed, starting directory not restored
inline constexpr int keep_running = -1;

}  // namespace voskarin
