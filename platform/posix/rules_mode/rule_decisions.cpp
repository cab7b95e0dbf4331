/*
 * Decides what becomes of the entries of a swept directory, in two stages. role_of sorts them by
 * kind, name and path, asking for a status just where the kind is unknown; decide_on_file then
 * reads the status, age and locks of a file whose name was taken. remove_emptied_directory handles
 * a directory after its contents, checking that the name still leads to the one swept. Entries are
 * reached by name from an open directory and links are not followed.
 */
#include "platform/posix/rules_mode/rule_decisions.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/process/signal_endings.h"
#include "platform/posix/rules/rule_match.h"
#include "platform/posix/rules_mode/rule_report.h"

namespace voskarin::posix {

// When this is false role_of does not use `below`, so the path need not be built.
bool paths_needed(const cleaning_rule& rule, const std::vector<std::string>& governed) {
    return !governed.empty() || has_path_exclusion(rule);
}

entry_role role_of(const cleaning_rule& rule, int fd, const std::string& name, entry_kind kind,
                   const std::string& below, const std::vector<std::string>& governed) {
    if (kind == entry_kind::unknown) {
        struct stat status {};
        if (fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return entry_role::keep;
        kind = S_ISDIR(status.st_mode) ? entry_kind::directory : entry_kind::file;
    }
    if (kind == entry_kind::directory) {
        // A directory governed by another rule is left to that rule. The comparison is of plain
        // text, so both paths must be written the same way.
        const bool elsewhere = std::find(governed.begin(), governed.end(), below) != governed.end();
        return is_never_entered(name) || is_excluded(rule, name, below) || elsewhere ? entry_role::keep
                                                                                     : entry_role::enter;
    }
    if (!name_matches(rule, name) || is_excluded(rule, name, below) || is_never_deleted(name)) return entry_role::keep;
    return entry_role::consider;
}

bool remove_emptied_directory(const cleaning_rule& rule, int parent_fd, const std::string& name,
                              const directory_identity& identity, const std::string& path, bool dry_run,
                              const std::function<bool()>& parent_below_root, rule_report& report) {
    struct stat status {};
    // An inode number is unique only within one filesystem, so the device is compared as well.
    if (fstatat(parent_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || status.st_dev != identity.device ||
        status.st_ino != identity.inode)
        return false;
    if (!parent_below_root()) {
        report.directory_not_removed(rule, path, reason_moved_out);
        return false;
    }
    // Lives until the function returns, so it spans both the removal and its report.
    const ending_held whole;
    if (!dry_run && unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0) {
        // The system refuses to remove a directory that has gained an entry, and may say so with
        // either errno; that is an ordinary outcome and is not reported.
        if (errno != ENOTEMPTY && errno != EEXIST) report.directory_not_removed(rule, path, errno);
        return false;
    }
    report.directory_removed(rule, path);
    return true;
}

file_decision decide_on_file(const cleaning_rule& rule, int fd, const std::string& name, const timespec& now,
                             const std::atomic<bool>* stop, locks_of_a_directory& locks) {
    file_decision decision{verdict::keep};
    struct statx& status = decision.status;
    if (statx(fd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, status_wanted(rule), &status) != 0) {
        if (errno == ENOENT) return {verdict::vanished};
        return {verdict::keep_told, errno};
    }
    const bool regular = S_ISREG(status.stx_mode);
    // Read after statx, so that a stop asked for during a slow status call still keeps the file.
    const bool stopping = stop != nullptr && stop->load(std::memory_order_relaxed);
    if ((!regular && !S_ISLNK(status.stx_mode)) || !is_old_enough(rule, status, now) || stopping) return decision;
    if (regular && rule.skip_in_use) {
        // Locks come last because the first call for a directory reads them; files already kept
        // cost no such read.
        const held_locks& held = locks.now();
        // Without a lock list nothing shows the file to be unused, so it is kept and the reason
        // told.
        if (held.failure() != 0) return {verdict::keep_told, reason_locks_unknown};
        if (held.holds(ino_t(status.stx_ino))) return {verdict::keep_told, reason_in_use};
    }
    decision.what = verdict::delete_it;
    return decision;
}

}  // namespace voskarin::posix
