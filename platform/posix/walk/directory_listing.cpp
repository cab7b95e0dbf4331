#include "platform/posix/walk/directory_listing.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
        case DT_UNKNOWN:
            return entry_kind::unknown;
        default:
            return entry_kind::other;
    }
}

// As large as the peers read with: half the calls of 32 KiB.
inline constexpr size_t kernel_buffer_bytes = 64 * 1024;

// One buffer per thread, off the stack, which is kept for the depth of
// the sweep.
alignas(8) thread_local char kernel_entries[kernel_buffer_bytes];

// Adds the entries the kernel returned until the piece holds its bound;
// false when the piece filled up before the last of them.
bool add_entries(directory_listing& listing, ssize_t filled) {
    for (ssize_t at = 0; at < filled;) {
        if (listing.bytes_held() >= listing.bound) return false;
        const auto* entry = reinterpret_cast<const struct dirent64*>(kernel_entries + at);
        at += entry->d_reclen;
        listing.resume_at = off_t(entry->d_off);
        if (is_dot_entry(entry->d_name)) continue;
        listing.entries.push_back({uint32_t(listing.names.size()), kind_of(entry->d_type)});
        listing.names.append(entry->d_name);
        listing.names.push_back('\0');
    }
    return true;
}

bool fail_piece(directory_listing& listing) {
    listing.names.clear();
    listing.entries.clear();
    listing.complete = listing.read_beyond = false;
    return false;
}

}  // namespace

// A piece that cannot be read is left empty and not first, so a search
// of it ends and the next search starts from the first piece again.
bool read_piece(int directory_fd, std::optional<off_t> start, directory_listing& listing) {
    listing.starts_at = start ? *start : listing.resume_at;
    listing.names.clear();
    listing.entries.clear();
    listing.first = listing.complete = listing.read_beyond = false;
    if (start && lseek(directory_fd, *start, SEEK_SET) != *start) return false;
    try {
        while (listing.bytes_held() < listing.bound) {
            const ssize_t filled = getdents64(directory_fd, kernel_entries, sizeof(kernel_entries));
            if (filled < 0) return fail_piece(listing);
            if (filled == 0) {
                listing.complete = true;
                break;
            }
            listing.read_beyond = !add_entries(listing, filled);
        }
        listing.first = start == off_t(0);
        return true;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return fail_piece(listing);
    }
}

// A piece passes its bound by one entry at most: its name, up to 255
// bytes and a NUL, and the entry, which with its name costs at least six.
std::shared_ptr<directory_listing> read_listing(int directory_fd, bool rewind, size_t bound) {
    try {
        auto listing = std::make_shared<directory_listing>();
        listing->bound = std::clamp(bound, size_t(1), most_listing_bound);
        if (!read_piece(directory_fd, rewind ? std::optional<off_t>(0) : std::nullopt, *listing)) return nullptr;
        listing->first = true;
        if (!listing->complete) {
            listing->names.reserve(listing->bound + max_entry_name + 1);
            listing->entries.reserve(listing->bound / (sizeof(listed_entry) + 2) + 1);
        }
        return listing;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace voskarin::posix
