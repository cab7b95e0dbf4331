/*
 * Explains, for the paths given, which rule governs each and what that rule would make of it.
 * explain_paths brings a path into the form of the rules' trees, picks the rule and passes a path
 * below the tree to explain_below. That checks the directories on the way, opens the parent, reads
 * the entry's status and prints its times and the verdict. The matching functions are shared with
 * the sweep's decisions, but verdict_on spells out its own order of tests, so a change in role_of
 * or decide_on_file needs a matching change there.
 */
#include "platform/posix/rules_mode/rule_explain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/print.h"
#include "platform/posix/rules/held_locks.h"
#include "platform/posix/rules/rule_match.h"
#include "platform/posix/rules/tree_open.h"
#include "platform/posix/texts/host_text_format.h"
#include "platform/posix/texts/rule_messages.h"

namespace voskarin::posix {
namespace {

std::string age_text(int64_t seconds) {
    // A time later than the clock gives a negative age, shown as none at all.
    if (seconds < 0) return "0s";
    // The two largest units are shown and the rest is cut off: 90000 seconds give "1d 1h".
    if (seconds >= 86400)
        return formatted("%lldd %lldh", (long long)(seconds / 86400), (long long)(seconds % 86400 / 3600));
    if (seconds >= 3600) return formatted("%lldh %lldm", (long long)(seconds / 3600), (long long)(seconds % 3600 / 60));
    return formatted("%llds", (long long)seconds);
}

std::string utc_text(time_t moment) {
    struct tm parts {};
    gmtime_r(&moment, &parts);
    char text[32];
    strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// The first name below the tree, on the way to `below`, that the rule
// keeps out of; empty for none.
std::string kept_out_on_the_way(const cleaning_rule& rule, const std::string& below) {
    // For "a/b/c" the parts tried are "a" and "a/b"; the last name is left to verdict_on. The
    // first hit settles the matter, as a sweep does not go below a directory it keeps out of.
    for (size_t slash = below.find('/'); slash != std::string::npos; slash = below.find('/', slash + 1)) {
        const std::string part = below.substr(0, slash);
        // For a part without a slash rfind gives npos, and adding 1 wraps to 0, so the whole part
        // is the name.
        const std::string name = part.substr(part.rfind('/') + 1);
        if (is_never_entered(name)) return formatted(rule_text::why_never_entered, part.c_str());
        if (is_excluded(rule, name, part)) return formatted(rule_text::why_excluded, part.c_str());
    }
    return "";
}

void tell_times(const cleaning_rule& rule, const struct statx& status, posix_console& out) {
    const std::optional<timespec> time = time_of(status, rule.age_by);
    const char* basis = age_basis_name(rule.age_by);
    if (!time) {
        print(out, rule_text::explain_no_time, basis);
        return;
    }
    // The time is shown even when the rule sets no age, with "none" as its limit.
    const std::string limit = rule.age_seconds ? age_text(*rule.age_seconds) : "none";
    print(out, rule_text::explain_times, basis, utc_text(time->tv_sec).c_str(),
          age_text(int64_t(::time(nullptr) - time->tv_sec)).c_str(), limit.c_str(), basis);
}

// What a run would do with the entry, and why.
std::string verdict_on(const cleaning_rule& rule, const std::string& name, const std::string& below,
                       const struct statx& status, const char*& verdict) {
    // Set first so that the early returns below mean keep; the two other outcomes overwrite it.
    verdict = rule_text::would_keep;
    if (is_never_entered(name)) return formatted(rule_text::why_never_entered, below.c_str());
    if (is_excluded(rule, name, below)) return formatted(rule_text::why_excluded, below.c_str());
    // Directories are settled before the match globs are tried, because those choose files;
    // exclusions apply to both and so come earlier.
    if (S_ISDIR(status.stx_mode)) {
        verdict = rule_text::would_search;
        return rule_text::why_searched;
    }
    if (!name_matches(rule, name)) {
        return formatted(rule_text::why_no_match, glob_list_text(rule.match).c_str());
    }
    if (is_never_deleted(name)) return rule_text::why_never_deleted;
    if (!S_ISREG(status.stx_mode) && !S_ISLNK(status.stx_mode)) return rule_text::why_not_file;
    timespec now{};
    // File times are wall-clock times, so the age has to be measured on the same clock.
    clock_gettime(CLOCK_REALTIME, &now);
    if (!is_old_enough(rule, status, now)) return rule_text::why_young;
    // Links skip the lock test, as they do in decide_on_file.
    if (S_ISREG(status.stx_mode) && rule.skip_in_use) {
        held_locks locks;
        // Failing to read the locks keeps the file, just as in a run.
        if (!locks.read()) return rule_text::reason_locks_unknown;
        if (locks.holds(ino_t(status.stx_ino))) return rule_text::why_in_use;
    }
    verdict = rule_text::would_delete;
    return rule_text::why_deleted;
}

void explain_below(const cleaning_rule& rule, const std::string& path, const std::string& below, posix_console& out) {
    const char* verdict = rule_text::would_keep;
    if (const std::string kept = kept_out_on_the_way(rule, below); !kept.empty()) {
        print(out, rule_text::explain_verdict, verdict, kept.c_str());
        return;
    }
    // The path lies inside a tree, so it has a slash and a name after it. For "/a" the slash is at
    // 0 and the text before it would be empty, hence the separate "/".
    const size_t slash = path.rfind('/');
    // The parent is opened, not the path itself, since the last name may be a file or a link.
    // open_tree refuses links on the way there, and the descriptor it returns is closed below.
    const opened_tree parent = open_tree(slash == 0 ? "/" : path.substr(0, slash), geteuid());
    struct statx status {};
    const std::string name = path.substr(slash + 1);
    // Birth time is asked for in addition because tell_times shows the rule's time even without an
    // age, a case in which status_wanted leaves it out.
    const bool read = parent.fd >= 0 && statx(parent.fd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                                              status_wanted(rule) | STATX_BTIME, &status) == 0;
    // Taken before close, which may change errno. When the parent was not opened, statx was not
    // called and the reason comes from open_tree.
    const int error = parent.fd >= 0 ? errno : parent.reason;
    if (parent.fd >= 0) close(parent.fd);
    if (!read) {
        const std::string why = formatted(rule_text::why_unreadable, std::strerror(error));
        print(out, rule_text::explain_verdict, verdict, why.c_str());
        return;
    }
    tell_times(rule, status, out);
    const std::string why = verdict_on(rule, name, below, status, verdict);
    print(out, rule_text::explain_verdict, verdict, why.c_str());
}

}  // namespace

const cleaning_rule* governing_rule(const std::vector<cleaning_rule>& rules, const std::string& path) {
    const cleaning_rule* deepest = nullptr;
    for (const cleaning_rule& rule : rules)
        if ((rule.tree == path || tree_lies_inside(path, rule.tree)) &&
            (deepest == nullptr || rule.tree.size() > deepest->tree.size()))
            deepest = &rule;
    return deepest;
}

int explain_paths(const std::vector<cleaning_rule>& rules, const std::vector<std::string>& paths, posix_console& out) {
    int status = 0;
    for (const std::string& given : paths) {
        // Read as a rule line without settings, the path goes through the same tree_path as the
        // trees, so "/var//tmp/" becomes "/var/tmp" and can be compared with them.
        const rule_reading one = read_rule_text(given + "\n", "");
        if (one.rules.empty()) {
            print(out, rule_text::explain_not_absolute, given.c_str());
            // The failure is remembered while the remaining paths are still explained. A path
            // without a rule does not count as one.
            status = 1;
            continue;
        }
        const std::string path = one.rules[0].tree;
        const cleaning_rule* rule = governing_rule(rules, path);
        if (rule == nullptr) {
            print(out, rule_text::explain_no_rule, path.c_str());
            continue;
        }
        print(out, rule_text::explain_rule, path.c_str(), rule->where().c_str(), rule->tree.c_str());
        // The tree itself is searched whatever the globs say. For anything below, the tree and its
        // slash are cut off, so "/var/tmp/a" under "/var/tmp" leaves "a"; under "/" a single
        // character goes.
        if (path == rule->tree)
            print(out, rule_text::explain_verdict, rule_text::would_search, rule_text::why_tree);
        else
            explain_below(*rule, path, path.substr(rule->tree == "/" ? 1 : rule->tree.size() + 1), out);
    }
    return status;
}

}  // namespace voskarin::posix
