/*
 * Matches DOS wildcards by splitting pattern and name at their last dots and requiring both halves
 * to match. A dos_pattern picks its route once, in the constructor, and each later match follows
 * it. The two shortcuts must give the same answers as the general route.
 */
#include "platform/host/dos_pattern.h"

#include "core/text.h"

namespace voskarin {
namespace {

struct text_span {
    const char* begin;
    const char* end;
};

// The part before the last dot, and the part after it.
void split_at_last_dot(const char* text, text_span& base, text_span& extension) {
    const char* end = text + text_length(text);
    const char* dot = nullptr;
    for (const char* p = text; p != end; ++p)
        if (*p == '.') dot = p;
    base = {text, dot != nullptr ? dot : end};
    // With no dot the extension is empty, so "*" matches README but not A.TXT, whose extension is
    // left over.
    extension = {dot != nullptr ? dot + 1 : end, end};
}

// Recursive, one pattern character per level. A star tries every tail of the name, the empty one
// included, which is why the end test follows the attempt: for "A*B" against "AXB" it tries "XB",
// then "B", which matches.
bool part_matches(const char* pattern, const char* pattern_end, const char* name, const char* name_end) {
    if (pattern == pattern_end) return name == name_end;
    if (*pattern == '*') {
        for (const char* rest = name;; ++rest) {
            if (part_matches(pattern + 1, pattern_end, rest, name_end)) return true;
            if (rest == name_end) return false;
        }
    }
    if (name == name_end) return false;
    if (*pattern != '?' && fold_to_lower(*pattern) != fold_to_lower(*name)) return false;
    return part_matches(pattern + 1, pattern_end, name + 1, name_end);
}

}  // namespace

bool dos_pattern_matches(const char* pattern, const char* name) {
    text_span pattern_base{}, pattern_extension{}, name_base{}, name_extension{};
    split_at_last_dot(pattern, pattern_base, pattern_extension);
    split_at_last_dot(name, name_base, name_extension);
    return part_matches(pattern_base.begin, pattern_base.end, name_base.begin, name_base.end) &&
           part_matches(pattern_extension.begin, pattern_extension.end, name_extension.begin, name_extension.end);
}

dos_pattern::dos_pattern(const char* pattern) : shape_(shape::general), pattern_(pattern) {
    if (pattern_ == "*.*") {
        shape_ = shape::every_name;
    } else if (pattern_.size() > 2 && pattern_.compare(0, 2, "*.") == 0 &&
               pattern_.find_first_of("*?.", 2) == std::string::npos) {
        // A second dot, as in "*.A.B", would move the split, so such patterns stay general.
        shape_ = shape::extension_only;
        extension_ = pattern_.substr(2);
    }
}

bool dos_pattern::matches(const char* name) const {
    switch (shape_) {
        case shape::every_name:
            return true;
        case shape::extension_only: {
            const char* dot = nullptr;
            for (const char* p = name; *p != '\0'; ++p)
                if (*p == '.') dot = p;
            // extension_ is never empty here, so a name without a dot cannot match.
            return dot != nullptr && equal_ignoring_case(dot + 1, extension_.c_str());
        }
        case shape::general:
            break;
    }
    return dos_pattern_matches(pattern_.c_str(), name);
}

}  // namespace voskarin
