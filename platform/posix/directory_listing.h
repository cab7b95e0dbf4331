// The entries of one directory, read from the kernel once, to the end,
// before any of them is acted on. Both passes of a sweep over a directory
// use the same listing, and deleting entries cannot disturb it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace voskarin::posix {

enum class entry_kind : uint8_t { directory, file, link, other, unknown };

struct listed_entry {
    uint32_t name_offset;  // into the listing's names
    entry_kind kind;
};

struct directory_listing {
    std::string names;  // each name followed by a NUL
    std::vector<listed_entry> entries;

    const char* name_of(const listed_entry& entry) const { return names.data() + entry.name_offset; }
};

// Reads every entry of the open directory but "." and "..", from its
// start when `rewind` is set (a descriptor read before). Null when the
// directory cannot be read.
std::shared_ptr<directory_listing> read_listing(int directory_fd, bool rewind);

}  // namespace voskarin::posix
