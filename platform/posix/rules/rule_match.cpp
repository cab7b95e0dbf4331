/*
 * Answers the questions a cleaning rule raises about one directory entry: whether its globs take
 * the name, whether an exclusion keeps it, and whether its time lies far enough back. The
 * functions keep no state and read nothing from the filesystem; the caller passes in the name, the
 * path below the tree and a statx result. That result needs to be asked for with the mask from
 * status_wanted, as the age test relies on its fields being filled.
 */
#include "platform/posix/rules/rule_match.h"

#include <fcntl.h>
#include <fnmatch.h>

namespace voskarin::posix {
namespace {

// fnmatch returns 0 for a match and nonzero both for no match and for an error, so a glob it
// cannot process takes nothing.
bool glob_takes(const std::string& glob, const std::string& text, const cleaning_rule& rule, int flags) {
    if (!rule.exact_case) flags |= FNM_CASEFOLD;
    return fnmatch(glob.c_str(), text.c_str(), flags) == 0;
}

timespec time_from(const struct statx_timestamp& stamp) { return {time_t(stamp.tv_sec), long(stamp.tv_nsec)}; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// "*.TMP": a name that ends so, told without fnmatch, as most rules
// match. A leading "*" takes a leading dot too, as fnmatch does here.
std::optional<bool> ending_takes(const std::string& glob, const std::string& name, bool exact_case) {
    // Nothing here means undecided, not refused: a second wildcard, a bracket or a backslash is
    // left to fnmatch.
    if (glob.size() < 2 || glob[0] != '*' || glob.find_first_of("*?[\\", 1) != std::string::npos) return std::nullopt;
    const size_t length = glob.size() - 1;
    if (name.size() < length) return false;
    // "*.TMP" gives length 4, so for "a.TMP" the comparison starts at index 1, on ".TMP".
    const char* end = name.data() + name.size() - length;
    for (size_t i = 0; i < length; ++i) {
        const char a = end[i], b = glob[i + 1];
        if (a != b && (exact_case || ascii_lower(a) != ascii_lower(b))) return false;
    }
    return true;
}

}  // namespace

bool name_matches(const cleaning_rule& rule, const std::string& name) {
    for (const std::string& glob : rule.match) {
        const std::optional<bool> ending = ending_takes(glob, name, rule.exact_case);
        if (ending ? *ending : glob_takes(glob, name, rule, 0)) return true;
    }
    return false;
}

bool has_path_exclusion(const cleaning_rule& rule) {
    for (const std::string& glob : rule.exclude)
        if (glob.find('/') != std::string::npos) return true;
    return false;
}

bool is_excluded(const cleaning_rule& rule, const std::string& name, const std::string& below_tree) {
    for (const std::string& glob : rule.exclude) {
        const bool path = glob.find('/') != std::string::npos;
        if (glob_takes(glob, path ? below_tree : name, rule, path ? FNM_PATHNAME : 0)) return true;
    }
    return false;
}

bool is_never_deleted(const std::string& name) { return name == "aquota.user" || name == "aquota.group"; }

bool is_never_entered(const std::string& name) { return name == "lost+found"; }

std::optional<timespec> time_of(const struct statx& status, age_basis basis) {
    switch (basis) {
        case age_basis::mtime:
            return time_from(status.stx_mtime);
        case age_basis::atime:
            return time_from(status.stx_atime);
        case age_basis::ctime:
            return time_from(status.stx_ctime);
        case age_basis::btime:
            // Without this test a missing birth time would be read as zero, the start of 1970, and
            // the entry would look very old.
            if ((status.stx_mask & STATX_BTIME) == 0) return std::nullopt;
            return time_from(status.stx_btime);
        case age_basis::newest:
            break;
    }
    timespec newest = time_from(status.stx_mtime);
    for (const timespec other : {time_from(status.stx_atime), time_from(status.stx_ctime)})
        if (later(other, newest)) newest = other;
    return newest;
}

bool is_old_enough(const cleaning_rule& rule, const struct statx& status, const timespec& now) {
    if (!rule.age_seconds) return true;
    const std::optional<timespec> time = time_of(status, rule.age_by);
    if (!time) return false;
    timespec cutoff = now;
    // With now at 10000 and an age of 3600 the cutoff is 6400: a time of 6000 is old enough, one
    // of 7000 is not.
    cutoff.tv_sec -= time_t(*rule.age_seconds);
    return !later(*time, cutoff);
}

unsigned status_wanted(const cleaning_rule& rule) {
    unsigned mask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_CTIME;
    if (rule.age_seconds && rule.age_by == age_basis::btime) mask |= STATX_BTIME;
    return mask;
}

}  // namespace voskarin::posix
