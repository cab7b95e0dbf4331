/*
 * Carries console output and input over DOS handle calls: write expands line breaks in a small
 * stack buffer and sends it in pieces, and text_input calls read_standard_input when its buffer is
 * empty.
 */
#include "platform/dos/services/dos_console.h"

#include "platform/dos/services/interrupts.h"

namespace voskarin::dos {
namespace {

inline constexpr uint16_t standard_input = 0;
inline constexpr uint16_t standard_output = 1;

// A full disk or a closed device loses the output, not the run.
void write_handle(uint16_t handle, const char* bytes, size_t count) {
    registers r{0x4000};
    r.bx = handle;
    r.cx = uint16_t(count);
    r.dx = near_offset(bytes);
    dos_call(r);
}

int read_standard_input(void*, char* buffer, size_t capacity) {
    registers r{0x3F00};
    r.bx = standard_input;
    r.cx = uint16_t(capacity);
    r.dx = near_offset(buffer);
    // text_input turns both a failed read and a count of 0 into end_of_input.
    return dos_call(r) ? -1 : int(r.ax);
}

}  // namespace

dos_console::dos_console() : input_(read_standard_input, nullptr) {}

void dos_console::write(const char* bytes, size_t count) {
    char piece[128];
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        // A line break takes two bytes, so keeping room for two puts CR and LF in the same piece.
        if (used + 2 > sizeof(piece)) {
            write_handle(standard_output, piece, used);
            used = 0;
        }
        if (bytes[i] == '\n') piece[used++] = '\r';
        piece[used++] = bytes[i];
    }
    if (used != 0) write_handle(standard_output, piece, used);
}

}  // namespace voskarin::dos
