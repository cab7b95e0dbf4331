// A name or argument as standard output would show it: through the
// program's own formatter, which writes "?" for each character that
// cannot be shown, so nothing from a disk or a command line sends
// commands to a terminal by way of standard error either.
#pragma once

#include <string>

#include "core/print.h"

namespace voskarin::posix {

class text_collector final : public console {
public:
    void write(const char* bytes, size_t count) override { text.append(bytes, count); }
    void flush() override {}
    int read_char() override { return end_of_input; }
    text_encoding names_read_as() const override { return text_encoding::utf8; }

    std::string text;
};

inline std::string shown_as_on_standard_output(const char* name) {
    text_collector collector;
    print(collector, "%s", name);
    return collector.text;
}

}  // namespace voskarin::posix
