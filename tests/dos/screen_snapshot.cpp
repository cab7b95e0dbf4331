// A helper of the DOS tests: copies the text screen out of video memory
// into a file named on its command line (SCREEN.BIN when none is), so the
// host can check it cell by cell. The file holds the 80x25 cells of page 0
// (character, then attribute), then the cursor's column and row (counted
// from 0) and its shape (first scan line in the high byte) from the BIOS
// data area.
#include "platform/dos/command_tail.h"
#include "platform/dos/services/interrupts.h"

namespace {

using namespace voskarin::dos;

inline constexpr uint16_t video_segment = 0xB800;
inline constexpr uint16_t screen_bytes = 80 * 25 * 2;
inline constexpr uint16_t bios_data_segment = 0x40;
inline constexpr uint16_t cursor_place_offset = 0x50;
inline constexpr uint16_t cursor_shape_offset = 0x60;

uint8_t snapshot[screen_bytes + 4];

bool write_file(const char* name, const uint8_t* bytes, uint16_t count) {
    registers create{0x3C00};
    create.dx = near_offset(name);
    if (interrupt<0x21>(create)) return false;
    registers write{0x4000};
    write.bx = create.ax;
    write.cx = count;
    write.dx = near_offset(bytes);
    const bool written = !interrupt<0x21>(write) && write.ax == count;
    registers close{0x3E00};
    close.bx = create.ax;
    interrupt<0x21>(close);
    return written;
}

}  // namespace

extern "C" [[gnu::used, gnu::externally_visible]] int dos_main() {
    command_tail command_line;
    const char* name = command_line.count() > 1 ? command_line.arguments()[1] : "SCREEN.BIN";
    for (uint16_t i = 0; i < screen_bytes; ++i) snapshot[i] = far_byte(video_segment, i);
    const uint16_t place = far_word(bios_data_segment, cursor_place_offset);
    const uint16_t shape = far_word(bios_data_segment, cursor_shape_offset);
    snapshot[screen_bytes] = uint8_t(place);
    snapshot[screen_bytes + 1] = uint8_t(place >> 8);
    snapshot[screen_bytes + 2] = uint8_t(shape);
    snapshot[screen_bytes + 3] = uint8_t(shape >> 8);
    return write_file(name, snapshot, sizeof(snapshot)) ? 0 : 1;
}
