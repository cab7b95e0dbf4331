// Writing every byte to a descriptor. Async-signal-safe: write() and
// alarm() only.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "platform/posix/process/signal_endings.h"

namespace voskarin::posix {

// Gives up only when the descriptor fails (a closed pipe, a full disk),
// and returns that error; 0 once every byte is written. Adds what has
// been written to `progress`, when there is one, as it goes.
inline int write_all(int descriptor, const char* bytes, size_t count, std::atomic<size_t>* progress = nullptr) {
    const output_under_way writing;
    while (count > 0) {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return EIO;
        bytes += written;
        count -= size_t(written);
        extend_the_end();
        if (progress != nullptr) *progress += size_t(written);
    }
    return 0;
}

}  // namespace voskarin::posix
