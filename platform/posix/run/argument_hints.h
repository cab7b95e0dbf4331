// What a run that silently does nothing, as a daily job sees it, is
// told on standard error: an argument that is neither a switch nor a
// drive, and a run with no drive at all and no terminal.
#pragma once

#include <string>

namespace voskarin::posix {

/// The switch or drive that `argument` most resembles: "C:" for a drive
/// mistyped, else the nearest switch or long option by its name, one
/// that the argument begins nearest of all.
std::string nearest_switch(const char* argument);

/// The hint for the first of the DOS arguments (`arguments[1]` on) that
/// is neither a switch nor a drive, the one the command line ends at;
/// empty when there is none.
std::string argument_hint(int argument_count, char** arguments);

/// The hint for an unknown long option within two edits of a known one
/// ("--dryrun", "--olderthan=7d"), its value kept; empty for any other.
std::string long_option_hint(const char* argument);

/// The hint for a command line that names no drive and no -envdel, so
/// that nothing is swept: no argument at all, which shows the help pages,
/// or switches alone; empty for any other.
std::string nothing_to_sweep_hint(int argument_count, char** arguments);

}  // namespace voskarin::posix
