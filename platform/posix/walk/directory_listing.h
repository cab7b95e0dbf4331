// The entries of one directory, read from the kernel before any of them
// is acted on, so deleting entries cannot disturb the reading. A
// directory is read to its end while its listing stays within its bound
// (listing_bound unless told); a larger one is read in pieces of that
// size, each read when a search reaches it, so a directory of any size
// takes bounded memory. Each search of a listing in pieces starts again
// from the first piece.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace voskarin::posix {

enum class entry_kind : uint8_t { directory, file, link, other, unknown };

// Four bytes an entry, the kind in the top bits: a directory of 300,000
// short names is kept whole within the bound of what a level keeps.
class listed_entry {
public:
    listed_entry(uint32_t name_offset, entry_kind kind) : bits_(name_offset | uint32_t(kind) << offset_bits) {}
    uint32_t name_offset() const { return bits_ & offset_mask; }  // into the listing's names
    entry_kind kind() const { return entry_kind(bits_ >> offset_bits); }

    static constexpr int offset_bits = 29;
    static constexpr uint32_t offset_mask = (uint32_t(1) << offset_bits) - 1;

private:
    uint32_t bits_;
};
static_assert(uint32_t(entry_kind::unknown) < 8, "the kind fits in the top bits");

// Bytes of names and entries that one piece of a listing holds, but for
// the last entry read that passes them.
inline constexpr size_t listing_bound = 256 * 1024;
// The largest bound a listing is given: any name's offset fits an entry.
inline constexpr size_t most_listing_bound = 64 * 1024 * 1024;
static_assert(most_listing_bound * 2 <= listed_entry::offset_mask);

struct directory_listing {
    std::string names;  // each name followed by a NUL
    std::vector<listed_entry> entries;
    size_t bound = listing_bound;  // of each piece
    bool first = false;            // the piece begins with the directory's first entry
    bool complete = false;         // the piece ends with the directory's last entry
    off_t starts_at = 0;           // the directory offset this piece was read from
    off_t resume_at = 0;           // the directory offset just past this piece
    // The descriptor was read past the piece's last entry, as a piece
    // ends within what one read returned.
    bool read_beyond = false;
    // Of the subdirectories a file search passed, kept in a chain of
    // pieces: the next piece.
    std::shared_ptr<directory_listing> next_piece;

    // The whole directory in one piece: every search reads from memory.
    bool whole() const { return first && complete; }
    size_t bytes_held() const { return names.size() + entries.size() * sizeof(listed_entry); }
    const char* name_of(const listed_entry& entry) const { return names.data() + entry.name_offset(); }
};

// Reads the open directory's first piece into a new listing whose pieces
// hold `bound` bytes, every entry but "." and "..", from its start when
// `rewind` is set (a descriptor read before). A listing in pieces is
// given room for the largest piece at once, so reading the later pieces
// into it needs no more memory. Null when the directory cannot be read
// or the memory cannot be had.
std::shared_ptr<directory_listing> read_listing(int directory_fd, bool rewind, size_t bound = listing_bound);

// Reads a piece into `listing`, in place of the piece it holds: from the
// offset `start` when given (0 for the first piece), else from where the
// descriptor stands. False when the directory cannot be read.
bool read_piece(int directory_fd, std::optional<off_t> start, directory_listing& listing);

}  // namespace voskarin::posix
