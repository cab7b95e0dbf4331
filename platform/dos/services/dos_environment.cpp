#include "platform/dos/services/dos_environment.h"

#include <cstdint>

#include "platform/dos/services/interrupts.h"

namespace voskarin::dos {
namespace {

inline constexpr uint16_t environment_segment_offset = 0x2C;
// DOS keeps an environment within 32 KiB.
inline constexpr uint16_t largest_environment = 0x8000;

uint16_t environment_segment() {
    return uint16_t(program_segment_prefix[environment_segment_offset] |
                    program_segment_prefix[environment_segment_offset + 1] << 8);
}

// The bytes of the whole entries, up to the empty entry after the last.
// An entry the 32 KiB end cuts off is left out whole: a cut one could name
// another directory than the one meant.
uint16_t entries_length(uint16_t segment) {
    uint16_t whole = 0;
    for (uint16_t offset = 0; offset < largest_environment; ++offset) {
        if (far_byte(segment, offset) != 0) continue;
        if (offset == whole) return whole;
        whole = uint16_t(offset + 1);
    }
    return whole;
}

}  // namespace

dos_environment::dos_environment(nested_allocator& memory) {
    const uint16_t segment = environment_segment();
    if (segment == 0) return;
    const uint16_t length = entries_length(segment);
    char* copy = static_cast<char*>(memory.allocate(length + 1u));
    if (copy == nullptr) return;
    for (uint16_t offset = 0; offset < length; ++offset) copy[offset] = char(far_byte(segment, offset));
    copy[length] = '\0';
    text_ = walked_ = copy;
}

const char* dos_environment::entry(size_t index) {
    if (index < walked_index_) {
        walked_ = text_;
        walked_index_ = 0;
    }
    for (; walked_index_ < index && *walked_ != '\0'; ++walked_index_)
        while (*walked_++ != '\0') {
        }
    return *walked_ == '\0' ? nullptr : walked_;
}

}  // namespace voskarin::dos
