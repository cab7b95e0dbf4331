// printf-style formatting into a std::string, for the host's own texts.
#pragma once

#include <cstdio>
#include <string>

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

}  // namespace voskarin::posix
