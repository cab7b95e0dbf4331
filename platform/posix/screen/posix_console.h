// Standard output and input on a host. Output is buffered: whole lines go
// out at once on a terminal, full buffers otherwise, and everything on
// flush(), at exit and when a signal ends the run, so the lines of files
// already deleted are not lost. An ending signal waits while a write or a
// flush is under way, so nothing is sent twice. The first write that
// fails is kept, and the sweep stops there; the bytes taken and the bytes
// standard output took are counted, so what it never took can be told.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/console.h"
#include "core/text_input.h"

namespace voskarin::posix {

class posix_console : public console {
public:
    posix_console();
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
    /// Bytes written to this console before it failed, and bytes
    /// standard output took of them, each from the start of the run.
    uint64_t bytes_taken() const { return taken_; }
    uint64_t bytes_delivered() const { return delivered_before_ + sent_; }

private:
    static void flush_after_signal();
    int send_pending();
    void note(int error);

    static constexpr size_t capacity = 64 * 1024;
    // On the heap: the console lives in main's frame, and the stack is
    // kept for the depth of the sweep.
    std::unique_ptr<char[]> pending_;
    // What a signal handler may send: bytes from sent_ up to filled_,
    // which the main flow moves only once the bytes are in place.
    std::atomic<size_t> filled_{0};
    std::atomic<size_t> sent_{0};
    std::atomic<int> failure_{0};
    uint64_t taken_ = 0;
    std::atomic<uint64_t> delivered_before_{0};  // of the buffers sent before this one
    bool terminal_;
    text_input input_;
};

}  // namespace voskarin::posix
