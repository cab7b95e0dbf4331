// The environment DOS gives the program: "NAME=value" entries in the
// segment named at offset 2Ch of the program segment prefix, each ended
// by a NUL, the last by a second NUL. The whole block (at most 32 KiB) is
// copied once into the program's own segment, so the core can take its
// entries as near texts of any length.
#pragma once

#include <cstddef>

#include "platform/dos/nested_allocator.h"

namespace voskarin::dos {

class dos_environment {
public:
    /// Copies the block into memory taken from `memory` for the whole run;
    /// with no room for it, the environment is empty.
    explicit dos_environment(nested_allocator& memory);
    dos_environment(const dos_environment&) = delete;
    dos_environment& operator=(const dos_environment&) = delete;

    /// The entry at `index`, or null past the last. Entries are read in
    /// order, so the walk goes on from the entry asked for last.
    const char* entry(size_t index);

private:
    const char* text_ = "";
    const char* walked_ = text_;
    size_t walked_index_ = 0;
};

}  // namespace voskarin::dos
