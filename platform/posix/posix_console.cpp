#include "posix_console.h"

#include <unistd.h>

#include <cerrno>

namespace voskarin::posix {
namespace {

inline constexpr size_t buffer_limit = 64 * 1024;

int read_standard_input(void*, char* buffer, size_t capacity) {
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, buffer, capacity);
        if (count >= 0 || errno != EINTR) return int(count);
    }
}

}  // namespace

posix_console::posix_console() : terminal_(isatty(STDOUT_FILENO) == 1), input_(read_standard_input, nullptr) {}

posix_console::~posix_console() { flush(); }

void posix_console::write(const char* bytes, size_t count) {
    pending_.append(bytes, count);
    const bool line_done = terminal_ && pending_.find('\n') != std::string::npos;
    if (line_done || pending_.size() >= buffer_limit) flush();
}

// A closed pipe or a full disk loses the output, not the run.
void posix_console::flush() {
    size_t written = 0;
    while (written < pending_.size()) {
        const ssize_t count = ::write(STDOUT_FILENO, pending_.data() + written, pending_.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        written += size_t(count);
    }
    pending_.clear();
}

}  // namespace voskarin::posix
