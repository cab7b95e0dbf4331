#include "platform/posix/screen/posix_console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/process/signal_endings.h"
#include "platform/posix/process/standard_error.h"
#include "platform/posix/process/sweep_stop.h"
#include "platform/posix/process/without_memory.h"
#include "platform/posix/process/write_all.h"
#include "platform/posix/texts/host_messages.h"

namespace voskarin::posix {
namespace {

posix_console* the_console = nullptr;

// Room made at the start for the ends of the deletions' lines a buffer
// holds, so a sweep with its output going well needs no more.
inline constexpr size_t deletion_ends_room = 4096;

int read_standard_input(void*, char* buffer, size_t capacity) {
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, buffer, capacity);
        if (count >= 0 || errno != EINTR) return int(count);
    }
}

void tell_text(const char* text) { write_all(STDERR_FILENO, text, std::strlen(text)); }

void tell_number(uint64_t value) {
    char digits[24];
    size_t at = sizeof(digits);
    do {
        digits[--at] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    write_all(STDERR_FILENO, digits + at, sizeof(digits) - at);
}

// The journal reads a line's priority from its start.
void tell_priority(bool journal, line_priority priority) {
    if (!journal) return;
    const char prefix[] = {'<', char('0' + int(priority)), '>'};
    write_all(STDERR_FILENO, prefix, sizeof(prefix));
}

}  // namespace

posix_console::posix_console(bool journal)
    : pending_(new char[capacity]), journal_(journal), terminal_(isatty(STDOUT_FILENO) == 1),
      input_(read_standard_input, nullptr) {
    deletion_ends_.reserve(deletion_ends_room);
    the_console = this;
    add_last_step(end_after_signal);
}

posix_console::~posix_console() {
    flush();
    the_console = nullptr;
}

// A write longer than the buffer goes through it in pieces. Once a write
// has failed, nothing more is sent: what follows is kept.
void posix_console::write(const char* bytes, size_t count) {
    const ending_held whole;
    taken_ += count;
    if (failure_ == 0 && filled_ + count > capacity) flush();
    const bool ends_a_line = terminal_ && std::memchr(bytes, '\n', count) != nullptr;
    while (count > 0 && failure_ == 0) {
        // Only this flow moves filled_: a plain store, no locked addition,
        // and released after the bytes, which a signal's last step may send.
        const size_t filled = filled_.load(std::memory_order_relaxed);
        const size_t piece = std::min(count, capacity - filled);
        std::memcpy(pending_.get() + filled, bytes, piece);
        filled_.store(filled + piece, std::memory_order_release);
        bytes += piece;
        count -= piece;
        if (filled + piece == capacity) flush();
    }
    if (count > 0) keep_past_failure(bytes, count);
    if (ends_a_line && failure_ == 0) flush();
}

int posix_console::send_pending() {
    const size_t from = sent_;
    return write_all(STDOUT_FILENO, pending_.get() + from, filled_ - from, &sent_);
}

// Every deletion's line up to here is delivered. A buffer that could not
// be sent stays as it was.
void posix_console::flush() {
    const ending_held whole;
    if (failure_ != 0) return;
    if (const int error = send_pending(); error != 0) {
        note(error);
        return;
    }
    keep_tail_of_line(pending_.get(), filled_);
    buffer_start_ += filled_;
    deletion_ends_.clear();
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

// Where the room cannot be had, the line the next buffer ends is told
// from that buffer's start.
void posix_console::keep_tail_of_line(const char* bytes, size_t count) {
    const void* last_break = memrchr(bytes, '\n', count);
    const size_t from = last_break == nullptr ? 0 : size_t(static_cast<const char*>(last_break) - bytes) + 1;
    if (from > 0) tail_.clear();
    if (!or_when_out_of_memory(false, [&] {
            tail_.append(bytes + from, count - from);
            return true;
        }))
        tail_.clear();
}

void posix_console::keep_past_failure(const char* bytes, size_t count) {
    or_when_out_of_memory(false, [&] {
        past_failure_.append(bytes, count);
        return true;
    });
}

void posix_console::mark_deletion() {
    or_when_out_of_memory(false, [&] {
        deletion_ends_.push_back(taken_);
        return true;
    });
}

// What is kept runs on from the tail of the line delivered last: the
// tail, the buffer, then what came after the failure.
char posix_console::byte_at(uint64_t offset) const {
    if (offset < buffer_start_) return tail_[size_t(offset - (buffer_start_ - tail_.size()))];
    const uint64_t in_buffer = offset - buffer_start_;
    if (in_buffer < filled_) return pending_[size_t(in_buffer)];
    return past_failure_[size_t(in_buffer - filled_)];
}

// The start of the line that ends, its own line break included, at `end`.
uint64_t posix_console::line_start(uint64_t end) const {
    const uint64_t kept_from = buffer_start_ - tail_.size();
    uint64_t at = end - 1;
    while (at > kept_from && byte_at(at - 1) != '\n') --at;
    return at;
}

void posix_console::tell_range(uint64_t from, uint64_t to) const {
    const uint64_t buffer_end = buffer_start_ + filled_;
    if (from < buffer_start_) {
        const size_t tail_from = size_t(from - (buffer_start_ - tail_.size()));
        write_all(STDERR_FILENO, tail_.data() + tail_from, tail_.size() - tail_from);
        from = buffer_start_;
    }
    if (from < buffer_end && from < to) {
        const uint64_t until = std::min(to, buffer_end);
        write_all(STDERR_FILENO, pending_.get() + (from - buffer_start_), size_t(until - from));
        from = until;
    }
    if (from < to) write_all(STDERR_FILENO, past_failure_.data() + (from - buffer_end), size_t(to - from));
}

void posix_console::tell_undelivered() {
    if (failure_ == 0 || told_) return;
    told_ = true;
    const uint64_t delivered = buffer_start_ + sent_;
    const auto first = std::upper_bound(deletion_ends_.begin(), deletion_ends_.end(), delivered);
    const char* reason = strerrordesc_np(failure_);
    tell_priority(journal_, line_priority::error);
    tell_text(host_text::output_failed_start);
    tell_text(reason != nullptr ? reason : host_text::reason_unknown);
    tell_text(host_text::output_failed_count);
    tell_number(uint64_t(deletion_ends_.end() - first));
    tell_text(host_text::output_failed_end);
    for (auto end = first; end != deletion_ends_.end(); ++end) {
        tell_priority(journal_, line_priority::info);
        tell_range(line_start(*end), *end);
    }
}

// Standard output is sent, and where it fails, what it did not take is
// told.
void posix_console::end_after_signal() {
    if (the_console == nullptr) return;
    if (the_console->failure_ == 0) the_console->note(the_console->send_pending());
    the_console->tell_undelivered();
}

}  // namespace voskarin::posix
