// The PC text screen through the video BIOS (interrupt 10h): clear,
// write, scroll, colours on black, the cursor's place and shape. The
// text position is this class's own: it is taken from the cursor at the
// first screen operation of the run, and standard output, which moves
// the cursor, does not move it.
#pragma once

#include "core/screen_cursor.h"
#include "platform/text_screen.h"

namespace voskarin::dos {

class bios_screen : public text_screen {
public:
    bios_screen() = default;
    bios_screen(const bios_screen&) = delete;
    bios_screen& operator=(const bios_screen&) = delete;

    void clear() override;
    void write(const char* text) override;
    screen_position get_position() override;
    void set_position(screen_position position) override;
    uint8_t get_colour() override { return colour_; }
    void set_colour(uint8_t colour) override { colour_ = uint8_t(colour & 0x0F); }
    uint16_t get_cursor_shape() override;
    void set_cursor_shape(uint16_t shape) override;

private:
    void take_over();
    void put(char c);
    void scroll_up();
    void place_cursor(screen_position position);
    void show_cursor(uint16_t shape);

    uint8_t page_ = 0;
    screen_cursor position_;
    uint8_t colour_ = colour_light_grey;
    uint16_t cursor_shape_ = 0;
};

}  // namespace voskarin::dos
