#include "platform/posix/process/signal_endings.h"

#include <unistd.h>

#include <atomic>

#include "platform/posix/process/sweep_stop.h"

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

// The signals a thread makes itself, by a fault or by writing past the
// file-size limit: they go to that thread, so no thread holds them back.
inline constexpr int signals_of_a_thread[] = {SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV, SIGXFSZ, SIGSYS};

// The ending signals that have the handler.
sigset_t handled;

// Room for the handler when the fault is the stack running out.
alignas(16) char handler_stack[64 * 1024];

std::atomic<int> first_signal{0};
std::atomic<bool> end_bounded{false};
// Writes of the program's output under way, in any thread: only while
// one is does the bound end the run.
std::atomic<int> outputs_under_way{0};
pthread_t main_thread;
pthread_t waiter;
std::atomic<bool> waiter_set{false};
std::atomic<bool> thread_faulted{false};
// How deep the thread that takes the signals holds its endings, and
// whether one waits for the last release.
std::atomic<int> endings_held{0};
std::atomic<bool> ending_waits{false};

void run_last_steps() {
    for (int i = 0; i < step_count; ++i) steps[i]();
}

void set_action(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    sigaction(signal_number, &action, nullptr);
}

void set_action_with_information(int signal_number, void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_SIGINFO;
    sigaction(signal_number, &action, nullptr);
}

// The kernel's own fault of the thread that gets it, after which that
// thread cannot go on; the same signal sent by a process (kill, tgkill,
// sigqueue: a code of 0 or below) is a request to end like any other.
bool is_real_fault(int signal_number, const siginfo_t* information) {
    switch (signal_number) {
        case SIGILL:
        case SIGTRAP:
        case SIGBUS:
        case SIGFPE:
        case SIGSEGV:
        case SIGSYS:
            return information != nullptr && information->si_code > 0;
        default:
            return false;
    }
}

void end_by_the_first(int) { end_at_once(); }

// The alarm of the bound: a deletion under way, or a worker finishing
// its file, is waited for, however long it takes; an output that took
// nothing for the whole time is not.
bool output_stalled() { return outputs_under_way.load() > 0; }

void end_if_output_stalled(int) {
    if (output_stalled()) end_at_once();
}

// From here an output under way that takes nothing for the time to end
// ends the process by the first signal. An alarm that finds no output
// under way ends nothing: the next output arms its own.
void bound_the_end() {
    if (end_bounded.exchange(true)) return;
    set_action(SIGALRM, end_if_output_stalled);
    alarm(seconds_to_end);
}

}  // namespace

void extend_the_end() {
    if (end_bounded.load()) alarm(seconds_to_end);
}

void output_begins() {
    outputs_under_way.fetch_add(1);
    extend_the_end();
}

void output_ends() { outputs_under_way.fetch_sub(1); }

namespace {

// From here every further signal ends the process at once, even while a
// last step waits for a stalled output.
[[noreturn]] void end_after_last_steps() {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (sigismember(&handled, signal_number) == 1 && signal_number != SIGALRM)
            set_action(signal_number, end_by_the_first);
    bound_the_end();
    sigset_t ending = handled;
    sigaddset(&ending, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    run_last_steps();
    end_at_once();
}

// A signal that lands in a thread of a sweep is handed to the thread
// that waits for the signals; this thread goes on to its next file,
// unless the kernel's fault stopped it for good: it then waits for the
// end. A fault of the waiting thread itself ends the run as one of the
// main thread's. With no thread waiting, the signal ends the run here,
// or once what this thread holds the ending back for is done.
void on_ending_signal(int signal_number, siginfo_t* information, void*) {
    deleting_stopped = true;
    const bool fault = is_real_fault(signal_number, information);
    const bool main = pthread_equal(pthread_self(), main_thread) != 0;
    if (waiter_set && pthread_equal(pthread_self(), waiter) == 0 && !(fault && main)) {
        if (fault) thread_faulted = true;
        pthread_kill(waiter, signal_number);
        if (!fault) return;
        for (;;) pause();
    }
    int none = 0;
    if (!first_signal.compare_exchange_strong(none, signal_number)) end_at_once();
    if (!fault && endings_held > 0) {
        bound_the_end();
        ending_waits = true;
        return;
    }
    end_after_last_steps();
}

void end_with_last_steps_on(int signal_number) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
    set_action_with_information(signal_number, on_ending_signal);
    sigaddset(&handled, signal_number);
}

}  // namespace

void add_last_step(last_step step) {
    if (step_count == most_steps) return;
    steps[step_count] = step;
    step_count = step_count + 1;
}

void end_with_last_steps_on_signals() {
    main_thread = pthread_self();
    stack_t alternate{};
    alternate.ss_sp = handler_stack;
    alternate.ss_size = sizeof(handler_stack);
    sigaltstack(&alternate, nullptr);
    sigemptyset(&handled);
    for (int signal_number : ending_signals) end_with_last_steps_on(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        end_with_last_steps_on(signal_number);
}

void fill_with_signals_from_outside(sigset_t& set) {
    set = handled;
    sigaddset(&set, SIGALRM);
    for (int signal_number : signals_of_a_thread) sigdelset(&set, signal_number);
}

void fill_with_signals_to_wait_for(sigset_t& set) {
    set = handled;
    sigaddset(&set, SIGALRM);
}

void signals_waited_for_by(pthread_t thread) {
    waiter = thread;
    waiter_set = true;
}

void signals_no_longer_waited_for() { waiter_set = false; }

bool a_thread_faulted() { return thread_faulted; }

void hold_endings() {
    endings_held.fetch_add(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void release_endings() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (endings_held.fetch_sub(1, std::memory_order_relaxed) == 1 && ending_waits) end_after_last_steps();
}

bool take_signal(int signal_number) {
    if (first_signal == 0 && sigismember(&handled, signal_number) != 1) return false;
    if (signal_number == SIGALRM && end_bounded) {
        if (output_stalled()) end_at_once();
        return false;
    }
    int none = 0;
    if (!first_signal.compare_exchange_strong(none, signal_number)) end_at_once();
    deleting_stopped = true;
    bound_the_end();
    return true;
}

int first_ending_signal() { return first_signal; }

void end_by_signal(int signal_number) {
    int none = 0;
    first_signal.compare_exchange_strong(none, signal_number);
    end_after_last_steps();
}

void end_at_once() {
    const int signal_number = first_signal != 0 ? int(first_signal) : SIGKILL;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(signal_number, &action, nullptr);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

}  // namespace voskarin::posix
