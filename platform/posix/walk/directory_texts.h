// The directory texts a sweep holds, one per level it is in. A hostile
// tree of long names would have them take memory without bound, so the
// bytes held at once are counted and capped.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace voskarin::posix {

class directory_texts {
public:
    /// A new NUL-terminated copy of `text`; null when it would take the
    /// texts held past the cap, or when memory cannot be had.
    char* make(const std::string& text);
    /// Takes a text from make, or null.
    void release(char* text);

private:
    static constexpr size_t bytes_limit = 64 * 1024 * 1024;

    size_t bytes_held_ = 0;
    std::unordered_map<const char*, size_t> sizes_;
};

}  // namespace voskarin::posix
