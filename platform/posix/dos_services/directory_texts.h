// The directory texts a sweep holds, one per level it is in. The sweep
// gives them back in the reverse order it had them, and reads each one
// only while it is the last one held, so the text of a subdirectory is
// written on after its directory's text, in the same bytes: the texts of
// a chain of any depth take the memory of the deepest one, and each costs
// only its own name. A hostile tree of long names would still have them
// take memory without bound, so the bytes held at once are capped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/posix/walk/directory_chain.h"

namespace voskarin::posix {

class directory_texts {
public:
    directory_texts() = default;
    directory_texts(const directory_texts&) = delete;
    directory_texts& operator=(const directory_texts&) = delete;
    ~directory_texts();

    /// The NUL-terminated text of the directory `chain` reaches on drive
    /// `letter`; null when it would take the texts held past the cap, or
    /// when memory cannot be had.
    char* make(char letter, const directory_chain& chain);
    /// Takes a text from make, or null.
    void release(char* text);
    /// The depth on `chain` of the directory whose text `text` is, when it
    /// is one made for this very visit of it on drive `letter`.
    std::optional<size_t> depth_on(const char* text, char letter, const directory_chain& chain) const;

private:
    static constexpr size_t bytes_limit = 64 * 1024 * 1024;

    struct held_text {
        char* bytes;
        size_t capacity;
        size_t length;
        bool owns_bytes;  // the first text in these bytes; those after it write on
        bool released;
        char letter;
        size_t depth;
        uint64_t serial;  // of the chain's level the text names
    };

    bool extends_last(char letter, const directory_chain& chain) const;
    char* written_on(const directory_chain& chain);
    char* made_apart(char letter, const directory_chain& chain);
    void drop_released();

    size_t bytes_held_ = 0;
    std::vector<held_text> held_;
};

}  // namespace voskarin::posix
