/*
 * Turns the kernel's raw entries for an open directory into a listing of packed names and small
 * records. read_listing makes the first piece through read_piece, which fills a per-thread buffer
 * that add_entries copies out before the next kernel read overwrites it. Each entry also moves
 * resume_at forward, so a later piece can start where this one stopped.
 */
#include "platform/posix/directory_listing.h"

#include <dirent.h>
#include <unistd.h>

#include <new>

#include "platform/dos_services.h"

namespace voskarin::posix {
namespace {

entry_kind kind_of(unsigned char type) {
    switch (type) {
        case DT_DIR:
            return entry_kind::directory;
        case DT_REG:
            return entry_kind::file;
        case DT_LNK:
            return entry_kind::link;
        // The directory read gave no type; a search has to read the entry's status to learn it.
        case DT_UNKNOWN:
            return entry_kind::unknown;
        default:
            return entry_kind::other;
    }
}

size_t bytes_held(const directory_listing& listing) {
    return listing.names.size() + listing.entries.size() * sizeof(listed_entry);
}

// A piece stops once it holds listing_bound bytes, so it can pass them
// by one buffer of the kernel's entries (whose names are shorter).
inline constexpr size_t kernel_buffer_bytes = 32768;
inline constexpr size_t largest_piece = listing_bound + kernel_buffer_bytes;

// One buffer per thread, off the stack, which is kept for the depth of
// the sweep.
alignas(8) thread_local char kernel_entries[kernel_buffer_bytes];

void add_entries(directory_listing& listing, ssize_t filled) {
    for (ssize_t at = 0; at < filled;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(kernel_entries + at);
        at += entry->d_reclen;
        // Set before the dot entries are skipped, so the offset passes them as well.
        listing.resume_at = off_t(entry->d_off);
        if (is_dot_entry(entry->d_name)) continue;
        // The offset is taken before the name is appended: after "a" and its NUL, the next name
        // starts at 2.
        listing.entries.push_back({uint32_t(listing.names.size()), kind_of(entry->d_type)});
        listing.names.append(entry->d_name);
        listing.names.push_back('\0');
    }
}

}  // namespace

bool read_piece(int directory_fd, std::optional<off_t> start, directory_listing& listing) {
    if (start && lseek(directory_fd, *start, SEEK_SET) != *start) return false;
    listing.names.clear();
    listing.entries.clear();
    listing.complete = false;
    try {
        // Only a read of 0 bytes marks the end, so a directory whose last entries bring the piece
        // to the bound stays incomplete, and its next piece may hold no entries.
        while (bytes_held(listing) < listing_bound) {
            const ssize_t filled = getdents64(directory_fd, kernel_entries, sizeof(kernel_entries));
            if (filled < 0) return false;
            if (filled == 0) {
                listing.complete = true;
                break;
            }
            add_entries(listing, filled);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::shared_ptr<directory_listing> read_listing(int directory_fd, bool rewind) {
    try {
        auto listing = std::make_shared<directory_listing>();
        if (!read_piece(directory_fd, rewind ? std::optional<off_t>(0) : std::nullopt, *listing)) return nullptr;
        if (!listing->complete) {
            listing->names.reserve(largest_piece);
            listing->entries.reserve(largest_piece / sizeof(listed_entry));
        }
        return listing;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace voskarin::posix
