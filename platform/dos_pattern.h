// DOS wildcards for a platform that has to match names itself.
#pragma once

namespace voskarin {

// A pattern such as "*.TMP" or "*.*" against a name, ASCII letters
// compared ignoring case. Pattern and name are each split at their last
// dot into a base and an extension (a name with no dot has an empty
// extension), and each part is matched on its own: "*" matches any run of
// characters, "?" any one character. So "*.TMP" matches x.tmp, A.TMP,
// archive.old.tmp and .tmp, and "*.*" matches every name.
bool dos_pattern_matches(const char* pattern, const char* name);

}  // namespace voskarin
