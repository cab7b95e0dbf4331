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
#include "platform/posix/screen/terminal.h"

namespace voskarin::posix {

class terminal_screen final : public text_screen {
public:
    /// Draws on `device`; `out` is flushed before each operation, so
    /// standard output and screen text keep the order they were written in.
    terminal_screen(terminal& device, console& out);
    terminal_screen(const terminal_screen&) = delete;
    terminal_screen& operator=(const terminal_screen&) = delete;

    /// Follows standard output's bytes as the terminal moves its cursor
    /// for them, when standard output goes to this terminal.
    void follow_standard_output(const char* bytes, size_t count);
    /// Ends the screen once the run is over: standard output flushed and
    /// the cursor at the start of a fresh line below everything drawn
    /// and written, so that hints and the shell's prompt never land on it.
    void finish();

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
    void end_drawing(std::string& bytes);
    void note_drawn_on(int row) { lowest_row_ = row > lowest_row_ ? row : lowest_row_; }
    void note_scrolled() { lowest_row_ = lowest_row_ > 0 ? lowest_row_ - 1 : 0; }
    void advance_output_row();

    terminal& device_;
    console& out_;
    screen_cursor text_position_;
    bool colours_;
    // The lowest row holding anything drawn or written since the text
    // position was placed; 0 for none. Rows scrolled up are followed.
    int lowest_row_ = 0;
    // Where the terminal's cursor stands after standard output, and
    // whether it waits at the last column to wrap with the next
    // character, as terminals do; only when standard output goes here.
    screen_position output_position_{1, 1};
    bool output_wrap_pending_ = false;
    uint8_t colour_ = colour_light_grey;
    uint16_t cursor_shape_ = 0x0607;
    bool finished_ = false;
};

// Standard output to the terminal the screen is drawn on, followed by the
// screen so that it knows where standard output has written.
class console_beside_terminal_screen final : public console {
public:
    console_beside_terminal_screen(console& out, terminal_screen& screen) : out_(out), screen_(screen) {}

    void write(const char* bytes, size_t count) override {
        screen_.follow_standard_output(bytes, count);
        out_.write(bytes, count);
    }
    void flush() override { out_.flush(); }
    int read_char() override { return out_.read_char(); }
    text_encoding names_read_as() const override { return out_.names_read_as(); }

private:
    console& out_;
    terminal_screen& screen_;
};

}  // namespace voskarin::posix
