// The signals that come from outside are held back in the threads of a
// sweep and waited for by one thread of its own, so none lands while a
// lock is held; a fault in a thread is handed to it as well. The first
// stops the workers at their next file; once what was done is written,
// the process ends as that signal would have ended it. From the first on,
// the end is bounded in time, and a second signal ends it at once.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstddef>

#include "platform/posix/parallel/tree_run.h"

namespace voskarin::posix {

class signal_watch {
public:
    explicit signal_watch(tree_run& run);
    signal_watch(const signal_watch&) = delete;
    signal_watch& operator=(const signal_watch&) = delete;
    ~signal_watch() { end(); }

    bool watching() const { return watching_; }

    /// Ends the process here when a signal came.
    void end();

    /// Starts a thread with a stack of `stack_size` bytes; false when the
    /// system cannot start one.
    static bool start_thread(pthread_t& thread, size_t stack_size, void* (*body)(void*), void* argument);

private:
    static void* watch(void* self);
    void wait_for_signals();

    tree_run& run_;
    sigset_t saved_{};
    pthread_t watcher_{};
    bool watching_ = false;
    std::atomic<bool> over_{false};
};

}  // namespace voskarin::posix
