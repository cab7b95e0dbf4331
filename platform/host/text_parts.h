// For the platforms that run on a host: a path cut into its names.
#pragma once

#include <cstring>
#include <string>
#include <vector>

namespace voskarin {

// The non-empty parts of `text` between any of the separators.
inline std::vector<std::string> split_into_parts(const std::string& text, const char* separators) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (std::strchr(separators, c) == nullptr) {
            part += c;
        } else if (!part.empty()) {
            parts.push_back(part);
            part.clear();
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

}  // namespace voskarin
