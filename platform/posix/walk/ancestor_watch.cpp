#include "platform/posix/walk/ancestor_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>

namespace voskarin::posix {
namespace {

// An entry moved out of a directory, a subdirectory too; the reports of
// files moved are read and passed over.
inline constexpr uint64_t moves_out = FAN_MOVED_FROM | FAN_ONDIR;

// A group any user may make: it names the objects by handle.
int open_reports() {
    return fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_FID, O_RDONLY | O_CLOEXEC);
}

// Groups whose watch ended, their marks let go, kept open for the next
// watch. Closing a group makes the process wait until the kernel has let
// its marks go (0.2 to 23 ms here, 7 on average), once for each drive
// swept and each rule's tree; marks let go and their group left open go
// while the run goes on, and the process's end releases what is kept
// without that wait (measured, not promised by the kernel).
inline constexpr size_t most_spare_reports = 16;
std::mutex spare_reports_lock;
int spare_reports[most_spare_reports];
size_t spare_reports_count = 0;

// A spare group, what it still holds of its last watch's reports read
// and passed over, or a new one.
int take_reports() {
    int reports = -1;
    {
        std::lock_guard lock(spare_reports_lock);
        if (spare_reports_count > 0) reports = spare_reports[--spare_reports_count];
    }
    if (reports < 0) return open_reports();
    alignas(fanotify_event_metadata) char buffer[4096];
    while (read(reports, buffer, sizeof(buffer)) > 0) {
    }
    return reports;
}

void give_back_reports(int reports, move_reports kind) {
    const unsigned marks = kind == move_reports::whole_filesystem ? FAN_MARK_FILESYSTEM : 0;
    if (fanotify_mark(reports, FAN_MARK_FLUSH | marks, 0, AT_FDCWD, nullptr) == 0) {
        std::lock_guard lock(spare_reports_lock);
        if (spare_reports_count < most_spare_reports) {
            spare_reports[spare_reports_count++] = reports;
            return;
        }
    }
    close(reports);
}

}  // namespace

ancestor_watch::ancestor_watch(int root_fd, const directory_identity& root, move_reports widest)
    : root_fd_(root_fd), root_(root), widest_(widest) {}

// The kernel is asked for the reports only once a directory below the
// root is to be opened or proven: a drive not swept, or swept without
// subdirectories, costs no watch. Made before a first subdirectory is
// opened (watch()), the count starts at 0, the root's; made for a proof,
// a directory may have been opened before the kernel reported anything,
// so the count starts at 1 and whatever is known at 0 is proven again by
// climbing. The whole filesystem may be watched by a process with the
// privilege to administer it; any other watches each directory it goes
// down from.
void ancestor_watch::start(uint64_t first_count) {
    std::call_once(started_, [this, first_count] {
        if (widest_ == move_reports::none || (reports_ = take_reports()) < 0) return;
        const bool whole =
            widest_ == move_reports::whole_filesystem &&
            fanotify_mark(reports_, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, moves_out, root_fd_, nullptr) == 0;
        kind_ = whole ? move_reports::whole_filesystem : move_reports::each_directory;
        moves_ = first_count;
        watching_ = true;
    });
}

ancestor_watch::~ancestor_watch() {
    if (reports_ >= 0) give_back_reports(reports_, kind_);
}

// A directory the kernel cannot watch (a full mark table, a filesystem
// without handles) leaves the directories opened from it unwatched.
void ancestor_watch::watch(int fd) {
    start(0);
    if (kind_ != move_reports::each_directory || !watching_.load(std::memory_order_relaxed)) return;
    if (fanotify_mark(reports_, FAN_MARK_ADD, moves_out, fd, nullptr) != 0) watching_ = false;
}

std::optional<uint64_t> ancestor_watch::lies_below(int fd, uint64_t known_at) {
    start(1);
    const uint64_t now = watching_ ? moves_now() : 0;
    if (watching_ && now == known_at) return now;
    // The root is where the drive is, wherever it was moved.
    const found_at where = climb_from(fd);
    if (where != found_at::below && where != found_at::root) return std::nullopt;
    return now;
}

// The count with every report waiting read. A question that fails ends
// the watching for good.
// With none waiting, only what a reading under way took is still to be
// counted: it is once that reading lets go. With reports waiting, a
// reading begun since the poll took every one of them; else this thread
// reads them. So threads that check at once read the reports once, not
// each in turn to find none left.
uint64_t ancestor_watch::moves_now() {
    pollfd waiting{reports_, POLLIN, 0};
    const int ready = poll(&waiting, 1, 0);
    if (ready == 0 && !being_read_) return moves_;
    if (ready < 0) {
        watching_ = false;
        return moves_;
    }
    const uint64_t readings_before = readings_;
    std::lock_guard lock(reading_);
    if (ready > 0 && readings_ == readings_before) read_reports();
    return moves_;
}

// A directory moved or a report lost counts as a move, counted before a
// thread that finds no report waiting may go on; a file moved does not.
void ancestor_watch::read_reports() {
    ++readings_;
    being_read_ = true;
    alignas(fanotify_event_metadata) char buffer[4096];
    for (;;) {
        const ssize_t length = read(reports_, buffer, sizeof(buffer));
        if (length <= 0) {
            if (length < 0 && errno != EAGAIN) watching_ = false;
            break;
        }
        auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
        for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left))
            if ((event->mask & FAN_Q_OVERFLOW) != 0 || ((event->mask & FAN_ONDIR) != 0 && may_concern_the_walk(*event)))
                ++moves_;
    }
    being_read_ = false;
}

// A directory moved matters only where it left a directory below the
// root (or the root): only a directory there can be on the way from the
// root to one the walk holds. The directory it left is reopened by its
// handle and climbed from, as the walk's own are. Whatever cannot be
// told so (no handle, a handle that cannot be opened without the
// privilege to, a directory gone since) counts, as every move did.
bool ancestor_watch::may_concern_the_walk(const fanotify_event_metadata& event) const {
    if (kind_ != move_reports::whole_filesystem ||
        event.event_len < event.metadata_len + sizeof(fanotify_event_info_fid))
        return true;
    const char* start = reinterpret_cast<const char*>(&event);
    const auto* info = reinterpret_cast<const fanotify_event_info_fid*>(start + event.metadata_len);
    if (info->hdr.info_type != FAN_EVENT_INFO_TYPE_FID) return true;
    auto* handle = reinterpret_cast<::file_handle*>(const_cast<unsigned char*>(info->handle));
    const size_t room = event.event_len - event.metadata_len - sizeof(fanotify_event_info_fid);
    if (sizeof(::file_handle) > room || sizeof(::file_handle) + handle->handle_bytes > room) return true;
    const int left = open_by_handle_at(root_fd_, handle, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (left < 0) return true;
    // The root is no directory below itself, but a move out of it matters.
    const bool below = climb_from(left) != found_at::outside;
    close(left);
    return below;
}

// Up through "..", each directory's identity read from its own handle,
// until the root: the filesystem's top (its own parent) or another
// filesystem is not below it, nor is a directory whose parent cannot be
// opened or told.
ancestor_watch::found_at ancestor_watch::climb_from(int fd) const {
    directory_identity at;
    if (!identify(fd, at)) return found_at::unknown;
    if (same_directory(at, root_)) return found_at::root;
    int from = fd;
    found_at where = found_at::outside;
    for (;;) {
        const int parent = openat(from, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (from != fd) close(from);
        from = parent;
        directory_identity above;
        if (parent < 0 || !identify(parent, above) || above.device != root_.device || same_directory(above, at)) break;
        if (same_directory(above, root_)) {
            where = found_at::below;
            break;
        }
        at = above;
    }
    if (from >= 0 && from != fd) close(from);
    return where;
}

}  // namespace voskarin::posix
