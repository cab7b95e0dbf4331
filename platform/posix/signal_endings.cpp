#include "platform/posix/signal_endings.h"

#include <cerrno>
#include <csignal>

namespace voskarin::posix {
namespace {

inline constexpr int most_steps = 4;
last_step steps[most_steps] = {};
volatile sig_atomic_t step_count = 0;

// Each signal whose default action ends the process (with or without a
// core dump), but for the real-time ones, which are added by range.
inline constexpr int ending_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSYS,
};

// Room for the handler when the fault is the stack running out.
alignas(16) char handler_stack[64 * 1024];

// SA_RESETHAND has made the action the default again, so the signal
// raised here ends the process once the handler returns (a fault that
// comes again when the instruction is retried ends it as well).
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
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void add_last_step(last_step step) {
    if (step_count == most_steps) return;
    steps[step_count] = step;
    step_count = step_count + 1;
}

void end_with_last_steps_on_signals() {
    stack_t alternate{};
    alternate.ss_sp = handler_stack;
    alternate.ss_size = sizeof(handler_stack);
    sigaltstack(&alternate, nullptr);
    for (int signal_number : ending_signals) end_with_last_steps_on(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        end_with_last_steps_on(signal_number);
}

}  // namespace voskarin::posix
