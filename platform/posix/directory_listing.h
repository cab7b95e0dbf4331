// The entries of one directory, read from the kernel before any of them
// is acted on, so deleting entries cannot disturb the reading. A
// directory is read to its end while its listing stays within
// listing_bound; a larger one is read in pieces of about that size, each
// read when the search reaches it, so a directory of any size takes
// bounded memory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace voskarin::posix {

enum class entry_kind : uint8_t { directory, file, link, other, unknown };

struct listed_entry {
    uint32_t name_offset;  // into the listing's names
    entry_kind kind;
};

// Bytes of names and entries that one piece of a listing holds, but for
// the last directory read that passes it.
inline constexpr size_t listing_bound = 256 * 1024;

struct directory_listing {
    std::string names;  // each name followed by a NUL
    std::vector<listed_entry> entries;
    bool complete = false;  // the piece ends with the directory's last entry
    off_t resume_at = 0;    // the directory offset just past this piece

    const char* name_of(const listed_entry& entry) const { return names.data() + entry.name_offset; }
};

// Reads the open directory's first piece into a new listing, every entry
// but "." and "..", from its start when `rewind` is set (a descriptor read
// before). A listing in pieces is given room for the largest piece at
// once, so reading the later pieces into it needs no more memory. Null
// when the directory cannot be read or the memory cannot be had.
std::shared_ptr<directory_listing> read_listing(int directory_fd, bool rewind);

// Reads a piece into `listing`, in place of the piece it holds: from the
// offset `start` when given, else from where the descriptor stands.
// False when the directory cannot be read.
bool read_piece(int directory_fd, std::optional<off_t> start, directory_listing& listing);

}  // namespace voskarin::posix
