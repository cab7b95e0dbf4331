// What a cleaning rule does with each entry of a directory it sweeps,
// whichever walk reads the directory: enter it, keep it, or look closer
// at a file whose name the rule takes and decide on it.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/rules/held_locks.h"
#include "platform/posix/rules/rule_set.h"
#include "platform/posix/rules_mode/rule_report.h"
#include "platform/posix/walk/directory_open.h"
#include "platform/posix/walk/directory_listing.h"

namespace voskarin::posix {

enum class entry_role { enter, keep, consider };

/// The role of the entry `name` of the directory `fd`, `below` the tree
/// (made where `paths_needed`), given the paths other rules govern. An
/// entry whose kind the listing did not tell is looked at without
/// following a link; one gone meanwhile is kept.
entry_role role_of(const cleaning_rule& rule, int fd, const std::string& name, entry_kind kind,
                   const std::string& below, const std::vector<std::string>& governed);

/// Whether the rule needs every entry's path below the tree.
bool paths_needed(const cleaning_rule& rule, const std::vector<std::string>& governed);

/// The locks held, read once for a directory and only when needed.
struct locks_of_a_directory {
    held_locks locks;
    bool read = false;
    const held_locks& now() {
        if (!read) locks.read();
        read = true;
        return locks;
    }
};

enum class verdict {
    delete_it,  // with its status
    vanished,   // gone before it was looked at: nothing to tell
    keep,       // not a file the rule deletes, or not old enough
    keep_told,  // left, for `reason`
};

struct file_decision {
    verdict what;
    int reason = 0;
    struct statx status {};
};

/// Removes the emptied directory `name`, whose identity is `identity`,
/// from the directory open at `parent_fd`, telling `report` under `path`:
/// only while the entry is still the very directory swept (one put in its
/// place, or a directory added since, keeps it) and `parent_below_root()`,
/// asked just before, proves the directory it lies in below the tree.
/// True when it is gone (or, in a dry run, would be).
bool remove_emptied_directory(const cleaning_rule& rule, int parent_fd, const std::string& name,
                              const directory_identity& identity, const std::string& path, bool dry_run,
                              const std::function<bool()>& parent_below_root, rule_report& report);

/// On a file whose name the rule takes: deleted when it is a regular
/// file or a link, old enough by the rule's time, and not in use, unless
/// the sweep is stopping by the time its status is read.
file_decision decide_on_file(const cleaning_rule& rule, int fd, const std::string& name, const timespec& now,
                             const std::atomic<bool>* stop, locks_of_a_directory& locks);

}  // namespace voskarin::posix
