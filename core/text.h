// Small text helpers shared by every part of the program. They work on
// NUL-terminated byte texts and need no runtime library.
#pragma once

#include <cstddef>

namespace voskarin {

inline size_t text_length(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

inline char fold_to_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
inline char fold_to_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
inline bool is_ascii_letter(char c) { return fold_to_lower(c) >= 'a' && fold_to_lower(c) <= 'z'; }

// Equal once the letters A to Z are folded to a to z; nothing else folds.
inline bool equal_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && fold_to_lower(*a) == fold_to_lower(*b); ++a, ++b) {
    }
    return fold_to_lower(*a) == fold_to_lower(*b);
}

inline bool has_char(const char* text, char wanted) {
    for (; *text != '\0'; ++text)
        if (*text == wanted) return true;
    return false;
}

// Copies at most capacity - 1 characters and always terminates.
inline void copy_text(char* destination, size_t capacity, const char* source) {
    size_t i = 0;
    for (; i + 1 < capacity && source[i] != '\0'; ++i) destination[i] = source[i];
    destination[i] = '\0';
}

}  // namespace voskarin
