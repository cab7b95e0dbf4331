// Standard output and standard input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/report_record.h"

namespace voskarin {

inline constexpr int end_of_input = -1;

// How the bytes of a name or value written into a line are read, so that
// what cannot be shown is shown as "?". In a DOS code page every byte of
// 80h and above is a letter; in UTF-8 a byte outside a valid sequence, a
// control of either range, a bidirectional control and an invisible
// format character are not.
enum class text_encoding : uint8_t { code_page, utf8 };

class console {
public:
    /// Writes bytes to standard output; "\n" is the line break.
    virtual void write(const char* bytes, size_t count) = 0;
    /// Hands what standard output holds to the system, before a pause.
    virtual void flush() = 0;
    /// One character of standard input through its buffer, in text mode
    /// (CR LF reads as "\n"); an empty buffer is refilled by one read.
    /// end_of_input at the end of input or when the read fails.
    virtual int read_char() = 0;
    /// How the names and values written on this console are read.
    virtual text_encoding names_read_as() const = 0;
    /// What the line just written stands for; ignored unless the platform
    /// keeps an account of the run of its own.
    virtual void record(const report_record& item) { (void)item; }

protected:
    ~console() = default;
};

}  // namespace voskarin
