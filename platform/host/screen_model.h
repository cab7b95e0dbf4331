// An in-memory PC text screen: cells of character and colour, the screen
// operations' own text position, the hardware cursor, the colour and the
// cursor shape. Tests read it back; a host draws nowhere else until it
// has a terminal to draw on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/screen_cursor.h"
#include "platform/text_screen.h"

namespace voskarin {

struct screen_cell {
    char character = ' ';
    uint8_t colour = colour_light_grey;
};

// One write of the screen operations, as it was made.
struct screen_write {
    std::string text;
    screen_position from;
    uint8_t colour;
    uint16_t cursor_shape;
};

class screen_model : public text_screen {
public:
    screen_model(int rows = 25, int columns = 80);

    void clear() override;
    void write(const char* text) override;
    screen_position get_position() override;
    void set_position(screen_position position) override;
    uint8_t get_colour() override { return colour_; }
    void set_colour(uint8_t colour) override { colour_ = uint8_t(colour & 0x0F); }
    uint16_t get_cursor_shape() override { return cursor_shape_; }
    void set_cursor_shape(uint16_t shape) override { cursor_shape_ = shape; }

    /// Standard output as a PC console shows it: written at the cursor,
    /// which it moves, keeping each cell's colour; the text position of
    /// the screen operations stays where it is.
    void teletype(const char* bytes, size_t count);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    const screen_cell& cell(int row, int column) const { return cells_[index(row, column)]; }
    /// The characters of one row, trailing blanks removed.
    std::string row_text(int row) const;
    screen_position cursor() const { return cursor_.position(); }
    void place_cursor(screen_position position) { cursor_.place(position); }
    const std::vector<screen_write>& writes() const { return writes_; }
    int clears() const { return clears_; }
    int scrolls() const { return scrolls_; }

private:
    size_t index(int row, int column) const { return size_t((row - 1) * columns_ + (column - 1)); }
    screen_cell& cell_at(screen_position position) { return cells_[index(position.row, position.column)]; }
    screen_cursor& text_position();
    void scroll_up();

    int rows_;
    int columns_;
    std::vector<screen_cell> cells_;
    screen_cursor cursor_;
    screen_cursor text_position_;
    uint8_t colour_ = colour_light_grey;
    uint16_t cursor_shape_ = 0x0607;
    std::vector<screen_write> writes_;
    int clears_ = 0;
    int scrolls_ = 0;
};

}  // namespace voskarin
