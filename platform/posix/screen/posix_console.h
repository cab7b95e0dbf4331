// Standard output and input on a host. Output is buffered: whole lines go
// out at once on a terminal, full buffers otherwise, and everything on
// flush(), at exit and when a signal ends the run, so the lines of files
// already deleted are not lost. An ending signal waits while a write or a
// flush is under way, so nothing is sent twice.
//
// The report is the only record of what was deleted. The first write that
// fails is kept, and the sweep stops there; what was not delivered stays
// here, with what is written after it, and the console is told which of
// its lines (or JSON records) are those of files deleted. The failure is
// then told on standard error, with each of them that standard output did
// not take whole, in the report's order and form; only where standard
// error fails too is one lost.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "core/text_input.h"

namespace voskarin::posix {

class posix_console : public console {
public:
    /// `journal`: the journal reads standard error, and each line told
    /// there starts with its priority.
    explicit posix_console(bool journal = false);
    ~posix_console();
    posix_console(const posix_console&) = delete;
    posix_console& operator=(const posix_console&) = delete;

    void write(const char* bytes, size_t count) override;
    void flush() override;
    int read_char() override { return input_.next_char(); }
    /// Names on a host are read as UTF-8, whatever the locale: a terminal
    /// that reads them otherwise still gets no control from them.
    text_encoding names_read_as() const override { return text_encoding::utf8; }
    /// The error of the first write that failed (EPIPE, ENOSPC...); 0 while none has.
    int failure() const { return failure_; }

    /// The line or record just written is a file deleted's.
    void mark_deletion();
    /// Once standard output has failed: the error line, saying how many
    /// follow, then every deletion's line or record it did not take
    /// whole, on standard error; once. Writes with write() alone.
    void tell_undelivered();

private:
    static void end_after_signal();
    int send_pending();
    void note(int error);
    void keep_tail_of_line(const char* bytes, size_t count);
    void keep_past_failure(const char* bytes, size_t count);
    uint64_t line_start(uint64_t end) const;
    char byte_at(uint64_t offset) const;
    void tell_range(uint64_t from, uint64_t to) const;

    static constexpr size_t capacity = 64 * 1024;
    // On the heap: the console lives in main's frame, and the stack is
    // kept for the depth of the sweep.
    std::unique_ptr<char[]> pending_;
    // What a signal handler may send: bytes from sent_ up to filled_,
    // which the main flow moves only once the bytes are in place.
    std::atomic<size_t> filled_{0};
    std::atomic<size_t> sent_{0};
    std::atomic<int> failure_{0};
    // Counted over the whole run: the bytes written here, and where the
    // buffer starts, all before it delivered.
    uint64_t taken_ = 0;
    uint64_t buffer_start_ = 0;
    // What follows the last line break delivered, for a line that the
    // next buffer ends; once a write failed, the buffer as it was, and
    // after it every byte written since.
    std::string tail_;
    std::string past_failure_;
    // Where each deletion's line ends, of those not yet known delivered.
    std::vector<uint64_t> deletion_ends_;
    bool told_ = false;
    const bool journal_;
    bool terminal_;
    text_input input_;
};

}  // namespace voskarin::posix
