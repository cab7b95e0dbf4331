#include "platform/posix/process/stack_room.h"

#include <pthread.h>

#include <cstdint>

namespace voskarin::posix {
namespace {

thread_local uintptr_t stack_end = 0;  // the lowest address the stack may reach
thread_local bool noted = false;

}  // namespace

void note_stack_end() {
    noted = true;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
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
