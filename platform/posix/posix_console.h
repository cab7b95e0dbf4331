// Standard output and input on a host. Output is buffered: whole lines go
// out at once on a terminal, full buffers otherwise, and everything on
// flush() and at exit.
#pragma once

#include <string>

#include "../console.h"
#include "../text_input.h"

namespace voskarin::posix {

class posix_console : public console {
public:
    posix_console();
    ~posix_console();

    void write(const char* bytes, size_t count) override;
    void flush() override;
    int read_char() override { return input_.next_char(); }

private:
    std::string pending_;
    bool terminal_;
    text_input input_;
};

}  // namespace voskarin::posix
