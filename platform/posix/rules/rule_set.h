// Cleaning rules, as an administrator writes them in *.rules files: one
// rule a line, a tree's absolute path and then KEY=VALUE settings; "#"
// starts a comment. Reading a file's text gives its rules, or the errors
// that name each bad line as "file:line".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/age_basis.h"

namespace voskarin::posix {

struct cleaning_rule {
    std::string file;  // the rule file, as it was found
    int line = 0;
    std::string tree;  // absolute, without "." or "..", one "/" between names
    std::vector<std::string> match{"*.TMP"};
    bool exact_case = false;
    std::vector<std::string> exclude;
    std::optional<int64_t> age_seconds;
    std::string age_text;  // as the rule gives it
    age_basis age_by = age_basis::mtime;
    bool remove_empty_dirs = false;
    bool skip_in_use = true;

    /// "file:line", as reports and errors name the rule.
    std::string where() const { return file + ":" + std::to_string(line); }
};

struct rule_reading {
    std::vector<cleaning_rule> rules;
    std::vector<std::string> errors;  // "file:line: what is wrong"
};

/// The rules of one file's text, and an error for each bad line.
rule_reading read_rule_text(const std::string& text, const std::string& file);

/// Checks the rules of every file together: no tree in two rules.
void check_rule_set(rule_reading& reading);

/// Globs as a setting lists them, with commas between.
std::string glob_list_text(const std::vector<std::string>& globs);

/// The rule as a line of its file would give it, every setting written.
std::string rule_line(const cleaning_rule& rule);

/// An age as a number and a unit, s, m, h, d or w ("30m", "7d"), in
/// seconds, as --older-than and a rule's age= take it; nothing for any
/// other text.
std::optional<int64_t> parse_age(const char* text);

/// Whether `inner` lies inside the tree `outer` (and is not it).
bool tree_lies_inside(const std::string& inner, const std::string& outer);

}  // namespace voskarin::posix
