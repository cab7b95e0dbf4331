/*
 * Collects output in a buffer and passes it to the standard output descriptor, retrying
 * interrupted calls. write() fills the buffer and flush() sends and empties it, while the
 * registered last step only sends the unsent rest, reaching the object through the_console.
 */
#include "posix_console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "signal_endings.h"

namespace voskarin::posix {
namespace {

posix_console* the_console = nullptr;

int read_standard_input(void*, char* buffer, size_t capacity) {
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, buffer, capacity);
        // End of input returns 0 and a real error -1; only an interrupted read is retried.
        if (count >= 0 || errno != EINTR) return int(count);
    }
}

// Async-signal-safe: write() only. A closed pipe or a full disk loses
// the output, not the run.
void send_bytes(const char* bytes, size_t count, std::atomic<size_t>* sent) {
    while (count > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        count -= size_t(written);
        // Counts partial writes: if 4 of 10 bytes went out, a later send_pending() starts at byte
        // 4.
        if (sent != nullptr) *sent += size_t(written);
    }
}

}  // namespace

posix_console::posix_console() : terminal_(isatty(STDOUT_FILENO) == 1), input_(read_standard_input, nullptr) {
    the_console = this;
    add_last_step(flush_after_signal);
}

posix_console::~posix_console() {
    flush();
    the_console = nullptr;
}

void posix_console::write(const char* bytes, size_t count) {
    if (filled_ + count > capacity) flush();
    // The flush above has already emptied the buffer, so sending oversized input directly keeps
    // the output in order.
    if (count > capacity) {
        send_bytes(bytes, count, nullptr);
        return;
    }
    std::memcpy(pending_ + filled_, bytes, count);
    filled_ += count;
    if (filled_ == capacity || (terminal_ && std::memchr(bytes, '\n', count) != nullptr)) flush();
}

void posix_console::send_pending() {
    const size_t from = sent_;
    send_bytes(pending_ + from, filled_ - from, &sent_);
}

// Empties the buffer even when sending failed, so unsent bytes are dropped.
void posix_console::flush() {
    send_pending();
    sent_ = 0;
    filled_ = 0;
}

void posix_console::flush_after_signal() {
    if (the_console != nullptr) the_console->send_pending();
}

}  // namespace voskarin::posix
