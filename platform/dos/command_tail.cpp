/*
 * Copies the command tail and splits it in place: the argument pointers point into text_ and
 * name_, so they are valid only while the object lives.
 */
#include "platform/dos/command_tail.h"

#include "platform/dos/services/interrupts.h"

namespace voskarin::dos {
namespace {

inline constexpr uint16_t tail_offset = 0x80;

bool is_separator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

command_tail::command_tail() {
    int length = program_segment_prefix[tail_offset];
    if (length > tail_capacity) length = tail_capacity;
    for (int i = 0; i < length; ++i) {
        text_[i] = char(program_segment_prefix[tail_offset + 1 + i]);
        // Shortening length also ends the loop, so the carriage return is cut off.
        if (text_[i] == '\r') length = i;
    }
    text_[length] = '\0';

    arguments_[count_++] = name_;
    for (int i = 0; i < length;) {
        if (is_separator(text_[i])) {
            // This NUL ends the argument before it.
            text_[i++] = '\0';
            continue;
        }
        arguments_[count_++] = &text_[i];
        while (i < length && !is_separator(text_[i])) ++i;
    }
    arguments_[count_] = nullptr;
}

}  // namespace voskarin::dos
