// Standard output and standard input.
#pragma once

#include <cstddef>

namespace voskarin {

inline constexpr int end_of_input = -1;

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

protected:
    ~console() = default;
};

}  // namespace voskarin
