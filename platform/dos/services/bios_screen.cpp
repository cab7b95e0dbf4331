#include "platform/dos/services/bios_screen.h"

#include "platform/dos/services/interrupts.h"

namespace voskarin::dos {
namespace {

// The BIOS data area keeps the last row's number on an EGA or later;
// older adapters always have 25 rows.
inline constexpr uint16_t bios_data_segment = 0x40;
inline constexpr uint16_t last_row_offset = 0x84;
inline constexpr int standard_rows = 25;
// A row scrolled in at the bottom is blank in light grey.
inline constexpr uint8_t blank_row_attribute = colour_light_grey;

registers video_function(uint8_t number, uint8_t subfunction = 0) {
    return registers{uint16_t(number << 8 | subfunction)};
}

// The last row and column, as the scroll function takes them in DX.
uint16_t lower_right_corner(screen_size size) { return uint16_t((size.rows - 1) << 8 | (size.columns - 1)); }

}  // namespace

// Everything about the screen is read once, at the first operation: the
// mode's columns and rows, the page shown, and the cursor's place and
// shape.
void bios_screen::take_over() {
    if (position_.placed()) return;
    registers mode = video_function(0x0F);
    interrupt<0x10>(mode);
    page_ = uint8_t(mode.bx >> 8);
    const uint8_t last_row = far_byte(bios_data_segment, last_row_offset);
    position_ = screen_cursor({last_row != 0 ? last_row + 1 : standard_rows, mode.ax >> 8});

    registers cursor = video_function(0x03);
    cursor.bx = uint16_t(page_ << 8);
    interrupt<0x10>(cursor);
    position_.place({(cursor.dx >> 8) + 1, (cursor.dx & 0xFF) + 1});
    cursor_shape_ = cursor.cx;
}

void bios_screen::place_cursor(screen_position position) {
    registers r = video_function(0x02);
    r.bx = uint16_t(page_ << 8);
    r.dx = uint16_t((position.row - 1) << 8 | (position.column - 1));
    interrupt<0x10>(r);
}

void bios_screen::show_cursor(uint16_t shape) {
    registers r = video_function(0x01);
    r.cx = shape;
    interrupt<0x10>(r);
}

void bios_screen::scroll_up() {
    registers r = video_function(0x06, 1);
    r.bx = uint16_t(blank_row_attribute << 8);
    r.dx = lower_right_corner(position_.size());
    interrupt<0x10>(r);
}

void bios_screen::put(char c) {
    if (is_drawn(c)) {
        place_cursor(position_.position());
        registers r = video_function(0x09, uint8_t(c));
        r.bx = uint16_t(page_ << 8 | colour_);
        r.cx = 1;
        interrupt<0x10>(r);
    }
    if (position_.advance(c) == cursor_step::scrolled) scroll_up();
}

// A clear of the whole screen is a scroll of every row.
void bios_screen::clear() {
    take_over();
    show_cursor(cursor_hidden);
    registers r = video_function(0x06, 0);
    r.bx = uint16_t(colour_ << 8);
    r.dx = lower_right_corner(position_.size());
    interrupt<0x10>(r);
    position_.place({1, 1});
    place_cursor(position_.position());
    show_cursor(cursor_shape_);
}

// The cursor is hidden while it moves from cell to cell.
void bios_screen::write(const char* text) {
    take_over();
    show_cursor(cursor_hidden);
    for (; *text != '\0'; ++text) put(*text);
    place_cursor(position_.position());
    show_cursor(cursor_shape_);
}

screen_position bios_screen::get_position() {
    take_over();
    return position_.position();
}

void bios_screen::set_position(screen_position position) {
    take_over();
    position_.place(position);
    place_cursor(position_.position());
}

uint16_t bios_screen::get_cursor_shape() {
    take_over();
    return cursor_shape_;
}

void bios_screen::set_cursor_shape(uint16_t shape) {
    take_over();
    cursor_shape_ = shape;
    show_cursor(shape);
}

}  // namespace voskarin::dos
