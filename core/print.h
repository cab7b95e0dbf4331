// The program's own printf-style formatter, the same on every platform so
// that every build writes the same bytes. It knows %s, %c, %d, %ld, %u and
// %lu, each number as wide as a figure of this build, with an optional
// width (right-aligned) and %%. Texts substituted for %s are read as the
// console reads names (a DOS code page or UTF-8), and each character that
// cannot be shown, above all a control character, is written as one "?",
// so a name read from a disk cannot send commands to a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "figure_width.h"
#include "platform/console.h"

namespace voskarin {

struct format_arg {
    enum kind_type : uint8_t { text, character, signed_number, unsigned_number } kind;
    union {
        const char* text_value;
        char char_value;
        signed_figure signed_value;
        figure unsigned_value;
    };
};

inline format_arg make_format_arg(const char* value) {
    format_arg arg{format_arg::text, {}};
    arg.text_value = value;
    return arg;
}

inline format_arg make_format_arg(char* value) { return make_format_arg(static_cast<const char*>(value)); }

inline format_arg make_format_arg(char value) {
    format_arg arg{format_arg::character, {}};
    arg.char_value = value;
    return arg;
}

template <typename number>
format_arg make_format_arg(number value) {
    static_assert(std::is_integral_v<number> && sizeof(number) <= sizeof(figure), "numbers are at most a figure wide");
    format_arg arg{format_arg::signed_number, {}};
    if constexpr (std::is_signed_v<number>) {
        arg.signed_value = signed_figure(value);
    } else {
        arg.kind = format_arg::unsigned_number;
        arg.unsigned_value = figure(value);
    }
    return arg;
}

void print_formatted(console& out, const char* format, const format_arg* args, size_t arg_count);

template <typename... values>
void print(console& out, const char* format, values... args) {
    if constexpr (sizeof...(values) == 0) {
        print_formatted(out, format, nullptr, 0);
    } else {
        const format_arg list[] = {make_format_arg(args)...};
        print_formatted(out, format, list, sizeof...(values));
    }
}

// Writes the text as it stands, then one more line break.
void write_line(console& out, const char* text);

}  // namespace voskarin
