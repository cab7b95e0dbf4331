#include "platform/posix/rules/tree_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace voskarin::posix {
namespace {

inline constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

opened_tree not_open(int fd, int reason) {
    if (fd >= 0) close(fd);
    opened_tree none;
    none.reason = reason;
    return none;
}

// A directory owned by someone who is neither root nor the runner may
// hold only what that owner holds.
bool unsafe_step(uid_t parent_owner, uid_t child_owner, uid_t runner) {
    return parent_owner != 0 && parent_owner != runner && child_owner != parent_owner;
}

// The next name of the path from `from`, and where the one after starts.
std::string next_name(const std::string& tree, size_t& from) {
    const size_t slash = tree.find('/', from);
    const size_t end = slash == std::string::npos ? tree.size() : slash;
    std::string name = tree.substr(from, end - from);
    from = end + 1;
    return name;
}

// Why the name could not be opened as a directory: a link is told as
// such, whichever errno the open gave for it.
int open_failure(int fd, const std::string& name, int error) {
    struct stat status {};
    if ((error == ELOOP || error == ENOTDIR) && fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode))
        return reason_link_on_the_way;
    return error;
}

}  // namespace

opened_tree open_tree(const std::string& tree, uid_t runner) {
    int fd = open("/", directory_flags);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) return not_open(fd, errno);
    for (size_t from = 1; from < tree.size();) {
        const std::string name = next_name(tree, from);
        const int next = openat(fd, name.c_str(), directory_flags);
        if (next < 0) return not_open(fd, open_failure(fd, name, errno));
        close(fd);
        const uid_t parent_owner = status.st_uid;
        fd = next;
        if (fstat(fd, &status) != 0) return not_open(fd, errno);
        if (unsafe_step(parent_owner, status.st_uid, runner)) return not_open(fd, reason_unsafe_transition);
    }
    opened_tree opened;
    if (!identify(fd, opened.identity)) return not_open(fd, errno != 0 ? errno : reason_refused);
    opened.fd = fd;
    return opened;
}

}  // namespace voskarin::posix
