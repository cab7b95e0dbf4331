// The environment DOS gives the program: "NAME=value" entries in the
// segment named at offset 2Ch of the program segment prefix, each ended
// by a NUL, the last by a second NUL. They are copied into the program's
// own segment, so the core can take them as near texts.
#pragma once

#include <cstddef>

namespace voskarin::dos {

class dos_environment {
public:
    /// Copies every entry that fits, in order.
    dos_environment();
    dos_environment(const dos_environment&) = delete;
    dos_environment& operator=(const dos_environment&) = delete;

    /// The entry at `index`, or null past the last.
    const char* entry(size_t index) const;

private:
    static constexpr size_t capacity = 2048;
    static constexpr size_t max_entries = 128;

    void keep(const char* text, size_t length);

    char text_[capacity];
    size_t used_ = 0;
    const char* entries_[max_entries];
    size_t count_ = 0;
};

}  // namespace voskarin::dos
