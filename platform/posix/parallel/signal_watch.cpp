#include "platform/posix/parallel/signal_watch.h"

#include "platform/posix/process/signal_endings.h"

namespace voskarin::posix {
namespace {

// The signal that wakes the thread waiting for the ending signals once
// the sweep is over; ignored by default, so one from outside is harmless.
inline constexpr int wake_signal = SIGURG;

// It makes no call of the sweep's but stop(): a small stack.
inline constexpr size_t watcher_stack_size = 64 * 1024;

}  // namespace

// The watcher starts with every signal it waits for held back, a fault
// sent to it included, so none reaches it before it waits; this thread
// then holds back only those from outside, as its own faults are its own.
signal_watch::signal_watch(tree_run& run) : run_(run) {
    sigset_t waited;
    fill_with_signals_to_wait_for(waited);
    sigaddset(&waited, wake_signal);
    pthread_sigmask(SIG_BLOCK, &waited, &saved_);
    watching_ = start_thread(watcher_, watcher_stack_size, watch, this);
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    if (!watching_) return;
    sigset_t outside;
    fill_with_signals_from_outside(outside);
    sigaddset(&outside, wake_signal);
    pthread_sigmask(SIG_BLOCK, &outside, nullptr);
    signals_waited_for_by(watcher_);
}

void signal_watch::end() {
    if (!watching_) return;
    watching_ = false;
    over_ = true;
    signals_no_longer_waited_for();
    pthread_kill(watcher_, wake_signal);
    pthread_join(watcher_, nullptr);
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    if (first_ending_signal() != 0) end_by_signal(first_ending_signal());
}

bool signal_watch::start_thread(pthread_t& thread, size_t stack_size, void* (*body)(void*), void* argument) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    const bool started = pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                         pthread_create(&thread, &attributes, body, argument) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

void* signal_watch::watch(void* self) {
    static_cast<signal_watch*>(self)->wait_for_signals();
    return nullptr;
}

void signal_watch::wait_for_signals() {
    sigset_t waited;
    fill_with_signals_to_wait_for(waited);
    sigaddset(&waited, wake_signal);
    pthread_sigmask(SIG_BLOCK, &waited, nullptr);
    for (;;) {
        const int signal_number = sigwaitinfo(&waited, nullptr);
        if (signal_number == wake_signal && over_) return;
        if (signal_number < 0 || signal_number == wake_signal) continue;
        if (take_signal(signal_number)) run_.stop();
    }
}

}  // namespace voskarin::posix
