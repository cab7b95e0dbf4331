// printf-style formatting into a std::string, for the host's own texts.
#pragma once

#include <cstdio>
#include <string>

#include "core/print.h"

namespace voskarin::posix {

template <typename... Values>
std::string formatted(const char* format, Values... values) {
    const int length = std::snprintf(nullptr, 0, format, values...);
    if (length <= 0) return std::string();
    std::string text(size_t(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, values...);
    text.pop_back();
    return text;
}

// Collects what the program's formatter writes.
class text_collector final : public console {
public:
    void write(const char* bytes, size_t count) override { text.append(bytes, count); }
    void flush() override {}
    int read_char() override { return end_of_input; }
    text_encoding names_read_as() const override { return text_encoding::utf8; }

    std::string text;
};

// The text of a line for the terminal, formatted as standard output is:
// each value substituted shows as standard output shows names, so a
// value the user, the environment or a disk gave cannot send a command
// to the terminal or forge a line. The format knows what print() knows.
template <typename... Values>
std::string formatted_as_shown(const char* format, Values... values) {
    text_collector out;
    print(out, format, values...);
    return out.text;
}

// A name or argument as standard output would show it.
inline std::string shown_as_on_standard_output(const char* name) { return formatted_as_shown("%s", name); }

}  // namespace voskarin::posix
