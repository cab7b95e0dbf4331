#include "platform/posix/ancestor_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

namespace voskarin::posix {
namespace {

// An entry moved out of the directory, a subdirectory too. The reports
// are never read: one waiting is enough to trust the watch no more.
inline constexpr uint64_t moves_out = FAN_MOVED_FROM | FAN_ONDIR;

// A group any user may make: it names the objects by handle.
int open_reports() {
    return fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_FID, O_RDONLY | O_CLOEXEC);
}

}  // namespace

ancestor_watch::ancestor_watch(const directory_identity& root, bool kernel_reports)
    : root_(root), reports_(kernel_reports ? open_reports() : -1), trusted_(reports_ >= 0) {}

ancestor_watch::~ancestor_watch() {
    if (reports_ >= 0) close(reports_);
}

// A directory the kernel cannot watch (a full mark table, a filesystem
// without handles) leaves the directories opened from it unwatched.
void ancestor_watch::watch(int fd) {
    if (!trusted_.load(std::memory_order_relaxed)) return;
    if (fanotify_mark(reports_, FAN_MARK_ADD, moves_out, fd, nullptr) != 0) trusted_ = false;
}

void ancestor_watch::stop_watching(int fd) {
    if (trusted_.load(std::memory_order_relaxed)) fanotify_mark(reports_, FAN_MARK_REMOVE, moves_out, fd, nullptr);
}

bool ancestor_watch::lies_below(int fd) {
    if (trusted_ && !move_reported()) return true;
    return climbs_to_root(fd);
}

// A report waiting, or a question that fails, ends the trust for good.
bool ancestor_watch::move_reported() {
    pollfd waiting{reports_, POLLIN, 0};
    if (poll(&waiting, 1, 0) == 0) return false;
    trusted_ = false;
    return true;
}

// Up through "..", each directory's identity read from its own handle,
// until the root: the filesystem's top (its own parent) or another
// filesystem is not below it.
bool ancestor_watch::climbs_to_root(int fd) const {
    directory_identity at;
    if (!identify(fd, at)) return false;
    int from = fd;
    bool below = false;
    for (;;) {
        if (same_directory(at, root_)) {
            below = from != fd;
            break;
        }
        const int parent = openat(from, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (from != fd) close(from);
        from = parent;
        directory_identity above;
        if (parent < 0 || !identify(parent, above) || above.device != root_.device || same_directory(above, at)) break;
        at = above;
    }
    if (from >= 0 && from != fd) close(from);
    return below;
}

}  // namespace voskarin::posix
