/*
 * Hands out malloc'd copies of strings and files each one's size under its address, so a release
 * gives back exactly the bytes its making had counted.
 */
#include "platform/posix/walk/directory_texts.h"

#include <cstdlib>
#include <cstring>

namespace voskarin::posix {

char* directory_texts::make(const std::string& text) {
    const size_t bytes = text.size() + 1;
    if (bytes_held_ + bytes > bytes_limit) return nullptr;
    char* copy = static_cast<char*>(std::malloc(bytes));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.c_str(), bytes);
    sizes_[copy] = bytes;
    bytes_held_ += bytes;
    return copy;
}

void directory_texts::release(char* text) {
    const auto held = sizes_.find(text);
    if (held != sizes_.end()) {
        bytes_held_ -= held->second;
        sizes_.erase(held);
    }
    // Null has no entry above, and free ignores it.
    std::free(text);
}

}  // namespace voskarin::posix
