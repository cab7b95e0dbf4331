#include "platform/posix/directory_listing.h"

#include <dirent.h>
#include <unistd.h>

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

}  // namespace

std::shared_ptr<directory_listing> read_listing(int directory_fd, bool rewind) {
    if (rewind && lseek(directory_fd, 0, SEEK_SET) != 0) return nullptr;
    auto listing = std::make_shared<directory_listing>();
    alignas(8) char buffer[32768];
    for (;;) {
        const ssize_t filled = getdents64(directory_fd, buffer, sizeof(buffer));
        if (filled < 0) return nullptr;
        if (filled == 0) return listing;
        for (ssize_t at = 0; at < filled;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (is_dot_entry(entry->d_name)) continue;
            listing->entries.push_back({uint32_t(listing->names.size()), kind_of(entry->d_type)});
            listing->names.append(entry->d_name);
            listing->names.push_back('\0');
        }
    }
}

}  // namespace voskarin::posix
