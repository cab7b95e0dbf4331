// Where the rules come from: every *.rules file of the rule folders, in
// file-name order across them, a name in an earlier folder masking the
// same name in later ones; or the files and folders named instead.
#pragma once

#include <string>
#include <vector>

#include "platform/posix/rules/rule_set.h"

namespace voskarin::posix {

// The folders read when none is named, the first masking the others.
inline const std::vector<std::string> rule_folders = {"/etc/voskarin.d", "/run/voskarin.d", "/usr/lib/voskarin.d"};

/// The rule files of `folders`, in the order they are read. A folder
/// that does not exist gives none; one that cannot be read is an error.
std::vector<std::string> rule_files_in(const std::vector<std::string>& folders, std::vector<std::string>& errors);

/// Every rule of the files in `folders`, or of the files and folders
/// `named` when any is, checked together.
rule_reading read_rules(const std::vector<std::string>& folders, const std::vector<std::string>& named);

}  // namespace voskarin::posix
