// --explain: for each path, the rule that governs it, the times read and
// what a run would do with it and why. Nothing is changed.
#pragma once

#include <string>
#include <vector>

#include "platform/posix/rules/rule_set.h"
#include "platform/posix/screen/posix_console.h"

namespace voskarin::posix {

/// Explains each path on `out`; 0, or 1 when a path named is not absolute.
int explain_paths(const std::vector<cleaning_rule>& rules, const std::vector<std::string>& paths, posix_console& out);

/// The deepest rule whose tree is `path` or holds it; null for none.
const cleaning_rule* governing_rule(const std::vector<cleaning_rule>& rules, const std::string& path);

}  // namespace voskarin::posix
