// The texts of the rules mode, exactly as they are written out.
#pragma once

namespace voskarin::posix::rule_text {

// What is wrong with a line of a rule file, after its "file:line: ".
inline constexpr const char relative_tree[] = "the tree \"%s\" is not an absolute path without . or ..";
inline constexpr const char unknown_key[] =
    "unknown setting \"%s\" (match, exclude, case, age, age-by, empty-dirs, in-use)";
inline constexpr const char key_twice[] = "the setting \"%s\" is given twice";
inline constexpr const char bad_value[] = "bad value in \"%s\"";
inline constexpr const char tree_twice[] = "the tree %s is already governed by %s";
// A rule file or folder that exists and cannot be read.
inline constexpr const char cannot_read[] = "%s: cannot be read: %s";

// The report of a rules run, a drive's phrases with a tree in place of a
// drive.
inline constexpr const char looking_in_tree[] = "Looking for files to delete in %s...\n\n";
inline constexpr const char file_deleted[] = "%s was deleted...\n";
inline constexpr const char file_would_be_deleted[] = "%s would be deleted...\n";
inline constexpr const char file_not_deleted[] = "WARNING... %s Could *NOT* Be Deleted...\n";
inline constexpr const char directory_removed[] = "%s/ was removed...\n";
inline constexpr const char directory_would_be_removed[] = "%s/ would be removed...\n";
inline constexpr const char directory_not_removed[] = "WARNING... %s/ Could *NOT* Be Removed...\n";
inline constexpr const char not_searched[] = "WARNING... %s Could *NOT* Be Searched...\n";
inline constexpr const char not_searched_further[] = "WARNING... %s Could *NOT* Be Searched Any Further...\n";
inline constexpr const char dirs_searched[] = "Number of dirs searched in %s: %ld\n";
inline constexpr const char files_deleted[] = "Number of files deleted: %ld\n";
inline constexpr const char files_would_be_deleted[] = "Number of files that would be deleted: %ld\n";
inline constexpr const char dirs_removed[] = "Number of emptied dirs removed: %ld\n\n";
inline constexpr const char dirs_would_be_removed[] = "Number of emptied dirs that would be removed: %ld\n\n";

// The reasons of the rules mode's own refusals.
inline constexpr const char reason_in_use[] = "in use";
inline constexpr const char reason_link_on_the_way[] = "a symbolic link on the way to it, which is never followed";
inline constexpr const char reason_unsafe_transition[] =
    "an unsafe path transition: a directory owned by another user holds one owned by someone else";
inline constexpr const char reason_locks_unknown[] = "the locks held on it could not be read";

// Standard error: a rule file's error, and a run that found no rule.
inline constexpr const char rule_error[] = "voskarin: %s\n";
inline constexpr const char rule_errors_end[] = "voskarin: nothing was swept: mend the rules above\n";
inline constexpr const char no_rules[] = "voskarin: no cleaning rules were found\n";

// --explain: the rule that governs a path, what its times are, and what
// a run would do with it and why.
inline constexpr const char explain_no_rule[] = "%s: no rule governs it\n";
inline constexpr const char explain_not_absolute[] = "%s: not an absolute path without . or ..\n";
inline constexpr const char explain_rule[] = "%s: governed by %s (%s)\n";
inline constexpr const char explain_times[] = "  %s %s, %s old; the rule's age: %s by %s\n";
inline constexpr const char explain_no_time[] = "  its %s cannot be read: it counts as new\n";
inline constexpr const char explain_verdict[] = "  %s: %s\n";
inline constexpr const char would_delete[] = "would be deleted";
inline constexpr const char would_search[] = "would be searched";
inline constexpr const char would_keep[] = "would be kept";
inline constexpr const char why_deleted[] = "its name matches, and nothing keeps it";
inline constexpr const char why_searched[] = "a directory below the tree";
inline constexpr const char why_no_match[] = "its name matches none of match=%s";
inline constexpr const char why_excluded[] = "%s is excluded";
inline constexpr const char why_never_entered[] = "%s is never entered";
inline constexpr const char why_never_deleted[] = "a quota file, never deleted";
inline constexpr const char why_not_file[] = "not a regular file or a link";
inline constexpr const char why_young[] = "younger than the rule's age";
inline constexpr const char why_in_use[] = "in use: another process holds a lock on it";
inline constexpr const char why_unreadable[] = "its status cannot be read: %s";
inline constexpr const char why_tree[] = "the rule's tree itself, never removed";

}  // namespace voskarin::posix::rule_text
