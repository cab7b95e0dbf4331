// Once a run must delete nothing more (its standard output failed, or an
// ending signal came), every sweep stops at its next file: the sequential
// one through the host's searches, the workers through their own. Set
// from any thread and from signal handlers.
#pragma once

#include <atomic>

namespace voskarin::posix {

inline std::atomic<bool> deleting_stopped{false};

}  // namespace voskarin::posix
