#include "platform/posix/signal_endings.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace voskarin::posix {
namespace {

inline constexpr int ending_signals[] = {SIGINT, SIGTERM};
inline constexpr int most_steps = 4;
last_step steps[most_steps] = {};
sigset_t handled;
volatile sig_atomic_t step_count = 0;

void run_last_steps() {
    for (int i = 0; i < step_count; ++i) steps[i]();
}

// SA_RESETHAND has made the action the default again, so the signal
// raised here ends the process once the handler returns.
void run_last_steps_and_end(int signal_number) {
    const int saved_errno = errno;
    run_last_steps();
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
    if (sigaction(signal_number, &action, nullptr) == 0) sigaddset(&handled, signal_number);
}

}  // namespace

void add_last_step(last_step step) {
    if (step_count == most_steps) return;
    steps[step_count] = step;
    step_count = step_count + 1;
}

void end_with_last_steps_on_signals() {
    sigemptyset(&handled);
    for (int signal_number : ending_signals) end_with_last_steps_on(signal_number);
}

void fill_with_ending_signals(sigset_t& set) { set = handled; }

void end_by_signal(int signal_number) {
    run_last_steps();
    signal(signal_number, SIG_DFL);
    sigset_t only {};
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

}  // namespace voskarin::posix
