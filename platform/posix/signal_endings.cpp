#include "platform/posix/signal_endings.h"

#include <cerrno>
#include <csignal>

namespace voskarin::posix {
namespace {

inline constexpr int most_steps = 4;
last_step steps[most_steps] = {};
volatile sig_atomic_t step_count = 0;

// SA_RESETHAND has made the action the default again, so the signal
// raised here ends the process once the handler returns.
void run_last_steps_and_end(int signal_number) {
    const int saved_errno = errno;
    for (int i = 0; i < step_count; ++i) steps[i]();
    raise(signal_number);
    errno = saved_errno;
}

void end_with_last_steps_on(int signal_number) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = run_last_steps_and_end;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void add_last_step(last_step step) {
    if (step_count == most_steps) return;
    steps[step_count] = step;
    step_count = step_count + 1;
}

void end_with_last_steps_on_signals() {
    end_with_last_steps_on(SIGINT);
    end_with_last_steps_on(SIGTERM);
}

}  // namespace voskarin::posix
