// DOS wildcards for a platform that has to match names itself.
#pragma once

#include <string>

namespace voskarin {

// A pattern such as "*.TMP" or "*.*" against a name, ASCII letters
// compared ignoring case. Pattern and name are each split at their last
// dot into a base and an extension (a name with no dot has an empty
// extension), and each part is matched on its own: "*" matches any run of
// characters, "?" any one character. So "*.TMP" matches x.tmp, A.TMP,
// archive.old.tmp and .tmp, and "*.*" matches every name.
bool dos_pattern_matches(const char* pattern, const char* name);

// A pattern read once for a whole search, so that the common ones cost a
// single comparison per name: "*.*" matches every name, and "*.EXT" with
// no other wildcard compares the part after the name's last dot. Any
// other pattern is matched as dos_pattern_matches does.
class dos_pattern {
public:
    explicit dos_pattern(const char* pattern);
    bool matches(const char* name) const;

private:
    enum class shape { every_name, extension_only, general };
    shape shape_;
    std::string pattern_;
    std::string extension_;
};

}  // namespace voskarin
