#include "platform/dos/dos_environment.h"

#include "platform/dos/interrupts.h"

namespace voskarin::dos {
namespace {

inline constexpr uint16_t environment_segment_offset = 0x2C;
// DOS keeps an environment within 32 KiB.
inline constexpr uint16_t largest_environment = 0x8000;
inline constexpr size_t longest_entry = 255;

uint16_t environment_segment() {
    return uint16_t(program_segment_prefix[environment_segment_offset] |
                    program_segment_prefix[environment_segment_offset + 1] << 8);
}

}  // namespace

dos_environment::dos_environment() {
    const uint16_t segment = environment_segment();
    if (segment == 0) return;
    char entry[longest_entry + 1];
    size_t length = 0;
    bool too_long = false;
    for (uint16_t offset = 0; offset < largest_environment; ++offset) {
        const char c = char(far_byte(segment, offset));
        if (c != '\0') {
            if (length < longest_entry)
                entry[length++] = c;
            else
                too_long = true;
            continue;
        }
        if (length == 0) return;  // the empty entry after the last
        if (!too_long) keep(entry, length);
        length = 0;
        too_long = false;
    }
}

// An entry that does not fit is left out whole: a cut one could name
// another directory than the one meant.
void dos_environment::keep(const char* text, size_t length) {
    if (count_ == max_entries || used_ + length + 1 > capacity) return;
    char* copy = &text_[used_];
    for (size_t i = 0; i < length; ++i) copy[i] = text[i];
    copy[length] = '\0';
    used_ += length + 1;
    entries_[count_++] = copy;
}

const char* dos_environment::entry(size_t index) const { return index < count_ ? entries_[index] : nullptr; }

}  // namespace voskarin::dos
