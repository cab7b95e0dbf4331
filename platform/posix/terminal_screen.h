// The text screen drawn on a terminal. The text position, the colour and
// the cursor shape are kept here, as the PC keeps them, and every
// operation says exactly where each character goes, so writes wrap and
// scroll as on a PC text screen whatever the terminal's own habits at its
// last column.
#pragma once

#include <string>

#include "core/screen_cursor.h"
#include "platform/console.h"
#include "platform/text_screen.h"
#include "platform/posix/terminal.h"

namespace voskarin::posix {

class terminal_screen : public text_screen {
public:
    /// Draws on `device`; `out` is flushed before each operation, so
    /// standard output and screen text keep the order they were written in.
    terminal_screen(terminal& device, console& out);
    /// When standard output went elsewhere, the cursor is left at the
    /// start of a fresh line below what was drawn, for the shell's prompt.
    ~terminal_screen();
    terminal_screen(const terminal_screen&) = delete;
    terminal_screen& operator=(const terminal_screen&) = delete;

    void clear() override;
    void write(const char* text) override;
    screen_position get_position() override;
    void set_position(screen_position position) override;
    uint8_t get_colour() override { return colour_; }
    void set_colour(uint8_t colour) override { colour_ = uint8_t(colour & 0x0F); }
    uint16_t get_cursor_shape() override { return cursor_shape_; }
    void set_cursor_shape(uint16_t shape) override;

private:
    screen_cursor& text_position();
    void begin_drawing(std::string& bytes) const;
    void end_drawing(std::string& bytes) const;

    terminal& device_;
    console& out_;
    screen_cursor text_position_;
    bool colours_;
    // Whether anything was drawn on the text position's row.
    bool row_drawn_on_ = false;
    uint8_t colour_ = colour_light_grey;
    uint16_t cursor_shape_ = 0x0607;
};

}  // namespace voskarin::posix
