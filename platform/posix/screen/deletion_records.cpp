#include "platform/posix/screen/deletion_records.h"

#include <unistd.h>

#include <cstring>

#include "platform/posix/process/signal_endings.h"
#include "platform/posix/process/without_memory.h"
#include "platform/posix/process/write_all.h"
#include "platform/posix/texts/host_messages.h"

namespace voskarin::posix {
namespace {

deletion_records* the_records = nullptr;

// Below this, records already taken are left where they are: moving the
// rest down costs more than the room.
inline constexpr size_t taken_bytes_kept = 4096;

void write_text(const char* text) { write_all(STDERR_FILENO, text, std::strlen(text)); }

void write_number(uint64_t value) {
    char digits[24];
    size_t at = sizeof(digits);
    do {
        digits[--at] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    write_all(STDERR_FILENO, digits + at, sizeof(digits) - at);
}

// The journal reads a line's priority from its start.
void write_priority(bool journal, line_priority priority) {
    if (!journal) return;
    const char prefix[] = {'<', char('0' + int(priority)), '>'};
    write_all(STDERR_FILENO, prefix, sizeof(prefix));
}

}  // namespace

deletion_records::deletion_records(const posix_console& out, const standard_error& errors)
    : out_(out), journal_(errors.journal()) {
    the_records = this;
    add_last_step(report_after_signal);
}

deletion_records::~deletion_records() { the_records = nullptr; }

// Where the memory cannot be had the record is not kept: standard output
// may still take it.
void deletion_records::keep(const char* bytes, size_t count) {
    forget_delivered();
    or_when_out_of_memory(false, [&] {
        kept_.append(bytes, count);
        ends_.push_back({out_.bytes_taken(), origin_ + kept_.size()});
        return true;
    });
}

void deletion_records::forget_delivered() {
    const uint64_t delivered = out_.bytes_delivered();
    while (!ends_.empty() && ends_.front().in_output <= delivered) {
        start_ = ends_.front().in_kept;
        ends_.pop_front();
    }
    const size_t taken = size_t(start_ - origin_);
    if (taken < taken_bytes_kept || taken < kept_.size() / 2) return;
    kept_.erase(0, taken);
    origin_ = start_;
}

void deletion_records::report_failure() {
    if (reported_ || out_.failure() == 0) return;
    reported_ = true;
    forget_delivered();
    const char* reason = strerrordesc_np(out_.failure());
    write_priority(journal_, line_priority::error);
    write_text(host_text::output_failed_start);
    write_text(reason != nullptr ? reason : host_text::reason_unknown);
    write_text(host_text::output_failed_count);
    write_number(ends_.size());
    write_text(host_text::output_failed_end);
    uint64_t from = start_;
    for (const record_end& end : ends_) {
        write_priority(journal_, line_priority::info);
        write_all(STDERR_FILENO, kept_.data() + (from - origin_), size_t(end.in_kept - from));
        from = end.in_kept;
    }
}

void deletion_records::report_after_signal() {
    if (the_records != nullptr) the_records->report_failure();
}

}  // namespace voskarin::posix
