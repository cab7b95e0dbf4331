// Writing every byte to a descriptor. Async-signal-safe: write() only.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace voskarin::posix {

// Gives up only when the descriptor fails (a closed pipe, a full disk).
// Adds what has been written to `progress`, when there is one, as it goes.
inline void write_all(int descriptor, const char* bytes, size_t count, std::atomic<size_t>* progress = nullptr) {
    while (count > 0) {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        count -= size_t(written);
        if (progress != nullptr) *progress += size_t(written);
    }
}

}  // namespace voskarin::posix
