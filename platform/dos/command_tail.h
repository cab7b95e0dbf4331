// The command line of a DOS program: the command tail at offset 80h of
// the program segment prefix (a length byte, then the text, ended by a
// carriage return), split into arguments as DOS C programs split it.
#pragma once

namespace voskarin::dos {

class command_tail {
public:
    /// Splits the tail of this program's prefix. Spaces and tabs separate
    /// arguments; the program's own name comes first.
    command_tail();
    command_tail(const command_tail&) = delete;
    command_tail& operator=(const command_tail&) = delete;

    int count() const { return count_; }
    char** arguments() { return arguments_; }

private:
    static constexpr int tail_capacity = 127;

    char name_[9] = "VOSKARIN";
    char text_[tail_capacity + 1];
    // Every other character of the tail can start an argument.
    char* arguments_[1 + tail_capacity / 2 + 2];
    int count_ = 0;
};

}  // namespace voskarin::dos
