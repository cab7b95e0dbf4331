// What a rule says of one entry, by its name, its path below the tree
// and its times: matched, excluded, never touched, old enough.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string>

#include "platform/posix/rules/rule_set.h"

namespace voskarin::posix {

/// A name the rule's match globs take.
bool name_matches(const cleaning_rule& rule, const std::string& name);
/// An entry the rule's exclusions keep: a glob without "/" matches its
/// name, one with "/" its path below the tree.
bool is_excluded(const cleaning_rule& rule, const std::string& name, const std::string& below_tree);
/// Whether an exclusion names a path below the tree (holds a "/").
bool has_path_exclusion(const cleaning_rule& rule);
/// The quota files, kept under every rule.
bool is_never_deleted(const std::string& name);
/// lost+found, never entered under any rule.
bool is_never_entered(const std::string& name);

/// The time an entry's age is read from, as `basis` says; nothing where
/// it cannot be read (no birth time on that filesystem).
std::optional<timespec> time_of(const struct statx& status, age_basis basis);
/// Whether an entry is older than the rule's age at `now`: always where
/// the rule gives no age, never where its time cannot be read.
bool is_old_enough(const cleaning_rule& rule, const struct statx& status, const timespec& now);

/// The status fields a rule's decisions read.
unsigned status_wanted(const cleaning_rule& rule);

}  // namespace voskarin::posix
