// Standard output and input through DOS handles 1 and 0, as a DOS C
// program in text mode uses them: "\n" goes out as CR LF, and input is
// read with Read File (3Fh), which works the same from the keyboard and
// from a redirected file.
#pragma once

#include "platform/console.h"
#include "core/text_input.h"

namespace voskarin::dos {

class dos_console : public console {
public:
    dos_console();
    dos_console(const dos_console&) = delete;
    dos_console& operator=(const dos_console&) = delete;

    void write(const char* bytes, size_t count) override;
    /// Nothing is held back: every write goes to DOS at once.
    void flush() override {}
    int read_char() override { return input_.next_char(); }
    text_encoding names_read_as() const override { return text_encoding::code_page; }

private:
    text_input input_;
};

}  // namespace voskarin::dos
