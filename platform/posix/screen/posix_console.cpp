#include "platform/posix/screen/posix_console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/process/signal_endings.h"
#include "platform/posix/process/sweep_stop.h"
#include "platform/posix/process/write_all.h"

namespace voskarin::posix {
namespace {

posix_console* the_console = nullptr;

int read_standard_input(void*, char* buffer, size_t capacity) {
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, buffer, capacity);
        if (count >= 0 || errno != EINTR) return int(count);
    }
}

}  // namespace

posix_console::posix_console()
    : pending_(new char[capacity]), terminal_(isatty(STDOUT_FILENO) == 1), input_(read_standard_input, nullptr) {
    the_console = this;
    add_last_step(flush_after_signal);
}

posix_console::~posix_console() {
    flush();
    the_console = nullptr;
}

// Once a write has failed, nothing more is written.
void posix_console::write(const char* bytes, size_t count) {
    const ending_held whole;
    if (failure_ != 0) return;
    taken_ += count;
    if (filled_ + count > capacity) flush();
    if (count > capacity) {
        std::atomic<size_t> written{0};
        note(write_all(STDOUT_FILENO, bytes, count, &written));
        delivered_before_ += written;
        return;
    }
    // Only this flow moves filled_: a plain store, no locked addition, and
    // released after the bytes, which a signal's last step may send.
    const size_t filled = filled_.load(std::memory_order_relaxed);
    std::memcpy(pending_.get() + filled, bytes, count);
    filled_.store(filled + count, std::memory_order_release);
    if (filled + count == capacity || (terminal_ && std::memchr(bytes, '\n', count) != nullptr)) flush();
}

int posix_console::send_pending() {
    const size_t from = sent_;
    return write_all(STDOUT_FILENO, pending_.get() + from, filled_ - from, &sent_);
}

void posix_console::flush() {
    const ending_held whole;
    if (failure_ == 0) note(send_pending());
    delivered_before_ += sent_;
    sent_ = 0;
    filled_ = 0;
}

// The report is the only record of what was deleted: once it cannot be
// written, the sweep deletes nothing more.
void posix_console::note(int error) {
    if (error == 0 || failure_ != 0) return;
    failure_ = error;
    deleting_stopped = true;
}

void posix_console::flush_after_signal() {
    if (the_console != nullptr && the_console->failure_ == 0) the_console->note(the_console->send_pending());
}

}  // namespace voskarin::posix
