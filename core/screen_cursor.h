// A place on a PC text screen and the rule that moves it as text is
// written there, the same for the BIOS, a terminal and the in-memory
// screen: a place off the screen is taken as the nearest one on it, a
// character in the last column moves on to column 1 of the next row, a
// move down from the bottom row scrolls the screen up one row, and
// until it is first placed (from the hardware cursor) there is none.
#pragma once

#include "platform/text_screen.h"

namespace voskarin {

// Where a character moved the place to.
enum class cursor_step {
    next_column,  // beside the character just drawn
    row_start,    // "\r": column 1 of the same row
    next_row,     // "\n", or a character in the last column: column 1 of the next row
    scrolled,     // the same from the bottom row: the screen scrolls up, the place stays on the bottom row
};

// "\r" and "\n" only move; every other character fills the cell at the place.
inline bool is_drawn(char c) { return c != '\n' && c != '\r'; }

class screen_cursor {
public:
    explicit screen_cursor(screen_size size = {25, 80}) : size_(size) {}

    screen_size size() const { return size_; }
    bool placed() const { return placed_; }
    screen_position position() const { return position_; }

    void place(screen_position position) {
        position_ = {clamped(position.row, size_.rows), clamped(position.column, size_.columns)};
        placed_ = true;
    }

    /// Moves past `c`, which, when drawn, went into the cell at position().
    cursor_step advance(char c) {
        if (c == '\r') {
            position_.column = 1;
            return cursor_step::row_start;
        }
        if (c != '\n' && ++position_.column <= size_.columns) return cursor_step::next_column;
        position_.column = 1;
        if (position_.row == size_.rows) return cursor_step::scrolled;
        ++position_.row;
        return cursor_step::next_row;
    }

private:
    static int clamped(int value, int last) { return value < 1 ? 1 : (value > last ? last : value); }

    screen_size size_;
    screen_position position_{1, 1};
    bool placed_ = false;
};

}  // namespace voskarin
