#include "platform/posix/process/stack_room.h"

#include <pthread.h>
#include <sys/resource.h>

#include <cstdint>

namespace voskarin::posix {
namespace {

thread_local uintptr_t stack_end = 0;  // the lowest address the stack may reach
thread_local bool noted = false;

inline constexpr size_t stack_when_unlimited = 8 * 1024 * 1024;

// The main thread's stack is told by /proc, which may be missing: then
// the stack limit tells it, as half the limit below the caller, since the
// arguments and environment above it take at most a quarter.
void guess_from_the_limit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_STACK, &limit) != 0) return;
    const size_t size = limit.rlim_cur == RLIM_INFINITY ? stack_when_unlimited : size_t(limit.rlim_cur);
    const char here = 0;
    const auto at = reinterpret_cast<uintptr_t>(&here);
    if (at > size / 2) stack_end = at - size / 2;
}

}  // namespace

void note_stack_end() {
    noted = true;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return guess_from_the_limit();
    void* lowest = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &lowest, &size) == 0) stack_end = reinterpret_cast<uintptr_t>(lowest);
    pthread_attr_destroy(&attributes);
}

size_t stack_left() {
    if (!noted) note_stack_end();
    const char here = 0;
    const auto at = reinterpret_cast<uintptr_t>(&here);
    return stack_end != 0 && at > stack_end ? size_t(at - stack_end) : 0;
}

bool stack_too_small_to_start() {
    if (!noted) note_stack_end();
    return stack_end != 0 && stack_left() < stack_needed_to_start;
}

}  // namespace voskarin::posix
