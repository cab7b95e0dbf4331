// The PC text screen: one area, black background, a text position of its
// own, sixteen colours and a cursor shape.
#pragma once

#include <cstdint>

namespace voskarin {

struct screen_position {
    int row;     // counted from 1 at the top
    int column;  // counted from 1 at the left
};

struct screen_size {
    int rows;
    int columns;
};

inline constexpr uint8_t colour_light_grey = 7;
inline constexpr uint8_t colour_light_red = 12;
inline constexpr uint8_t colour_bright_white = 15;
inline constexpr uint16_t cursor_hidden = 0x2000;

// The text position belongs to these operations: it is taken from the
// cursor when the first of them is used in a run, and only clear, write
// and set_position change it. Each of those leaves the cursor at the text
// position. Standard output moves the cursor but not the text position.
class text_screen {
public:
    /// Every cell blank in the current colour; the text position to 1,1.
    virtual void clear() = 0;
    /// Writes at the text position in the current colour. Past the last
    /// column the text goes on at column 1 of the next row; "\n" moves to
    /// column 1 of the next row, "\r" to column 1 of the same row; a move
    /// down from the bottom row scrolls the screen up one row.
    virtual void write(const char* text) = 0;
    virtual screen_position get_position() = 0;
    /// A position off the screen is taken as the nearest one on it.
    virtual void set_position(screen_position position) = 0;
    /// Colours 0 to 15; 7 until the program sets one.
    virtual uint8_t get_colour() = 0;
    virtual void set_colour(uint8_t colour) = 0;
    /// First scan line in the high byte, last in the low; 2000h hides it.
    virtual uint16_t get_cursor_shape() = 0;
    virtual void set_cursor_shape(uint16_t shape) = 0;

protected:
    ~text_screen() = default;
};

}  // namespace voskarin
