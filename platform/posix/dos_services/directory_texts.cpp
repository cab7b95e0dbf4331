#include "platform/posix/dos_services/directory_texts.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/drives/host_paths.h"

namespace voskarin::posix {
namespace {

inline constexpr size_t smallest_room = 256;

}  // namespace

directory_texts::~directory_texts() {
    for (held_text& text : held_)
        if (text.owns_bytes) std::free(text.bytes);
}

char* directory_texts::make(char letter, const directory_chain& chain) {
    if (extends_last(letter, chain)) return written_on(chain);
    return made_apart(letter, chain);
}

// A subdirectory of the directory of the last text held, in the same
// visit of the chain.
bool directory_texts::extends_last(char letter, const directory_chain& chain) const {
    if (held_.empty()) return false;
    const held_text& last = held_.back();
    return !last.released && last.letter == letter && chain.depth() == last.depth + 1 &&
           chain.level(last.depth).serial == last.serial;
}

// The name appended to the last text, in its bytes while they have room,
// else in bytes of twice the room, the last text copied into them.
char* directory_texts::written_on(const directory_chain& chain) {
    const held_text& last = held_.back();
    const std::string& name = chain.level(chain.depth()).name;
    const size_t separator = last.depth > 0 ? 1 : 0;
    const size_t length = last.length + separator + name.size();
    held_text text = last;
    text.owns_bytes = false;
    if (length + 1 > last.capacity) {
        text.capacity = 2 * (length + 1);
        if (bytes_held_ + text.capacity > bytes_limit) return nullptr;
        text.bytes = static_cast<char*>(std::malloc(text.capacity));
        if (text.bytes == nullptr) return nullptr;
        std::memcpy(text.bytes, last.bytes, last.length);
        text.owns_bytes = true;
        bytes_held_ += text.capacity;
    }
    if (separator != 0) text.bytes[last.length] = '\\';
    std::memcpy(text.bytes + last.length + separator, name.data(), name.size());
    text.bytes[length] = '\0';
    text.length = length;
    text.depth = chain.depth();
    text.serial = chain.level(chain.depth()).serial;
    held_.push_back(text);
    return text.bytes;
}

char* directory_texts::made_apart(char letter, const directory_chain& chain) {
    const std::string whole = directory_text(letter, chain);
    const size_t capacity = whole.size() + 1 < smallest_room ? smallest_room : 2 * (whole.size() + 1);
    if (bytes_held_ + capacity > bytes_limit) return nullptr;
    char* bytes = static_cast<char*>(std::malloc(capacity));
    if (bytes == nullptr) return nullptr;
    std::memcpy(bytes, whole.c_str(), whole.size() + 1);
    held_.push_back(
        {bytes, capacity, whole.size(), true, false, letter, chain.depth(), chain.level(chain.depth()).serial});
    bytes_held_ += capacity;
    return bytes;
}

// Texts in the same bytes are told apart by their order: the last one
// not yet given back is the one given back now.
void directory_texts::release(char* text) {
    for (auto held = held_.rbegin(); held != held_.rend(); ++held) {
        if (held->bytes != text || held->released) continue;
        held->released = true;
        break;
    }
    drop_released();
}

// Given back once every text after it is. One written on the text before
// it leaves that one reading as its own directory again.
void directory_texts::drop_released() {
    while (!held_.empty() && held_.back().released) {
        const held_text gone = held_.back();
        held_.pop_back();
        if (gone.owns_bytes) {
            std::free(gone.bytes);
            bytes_held_ -= gone.capacity;
        }
        if (!gone.owns_bytes && !held_.empty()) held_.back().bytes[held_.back().length] = '\0';
    }
}

std::optional<size_t> directory_texts::depth_on(const char* text, char letter, const directory_chain& chain) const {
    if (held_.empty()) return std::nullopt;
    const held_text& last = held_.back();
    if (last.bytes != text || last.released || last.letter != letter || last.depth > chain.depth() ||
        chain.level(last.depth).serial != last.serial)
        return std::nullopt;
    return last.depth;
}

}  // namespace voskarin::posix
