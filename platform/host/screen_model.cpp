/*
 * Keeps a text screen in memory as cells, with two positions that move differently. write draws at
 * the text position in the current colour and then brings the cursor there, while teletype moves
 * the cursor alone and leaves a text position already placed where it was. Both scroll the cells
 * up a row when an advance reports it.
 */
#include "platform/host/screen_model.h"

#include <algorithm>

namespace voskarin {

screen_model::screen_model(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(size_t(rows * columns)), cursor_({rows, columns}),
      text_position_({rows, columns}) {
    cursor_.place({1, 1});
}

// The first screen operation of a run takes the text position from the
// cursor.
screen_cursor& screen_model::text_position() {
    if (!text_position_.placed()) text_position_.place(cursor_.position());
    return text_position_;
}

void screen_model::scroll_up() {
    std::copy(cells_.begin() + columns_, cells_.end(), cells_.begin());
    // The new bottom row is light grey whatever the current colour, unlike clear, which fills with
    // colour_.
    std::fill(cells_.end() - columns_, cells_.end(), screen_cell{' ', colour_light_grey});
    ++scrolls_;
}

void screen_model::clear() {
    std::fill(cells_.begin(), cells_.end(), screen_cell{' ', colour_});
    text_position().place({1, 1});
    cursor_.place({1, 1});
    ++clears_;
}

void screen_model::write(const char* text) {
    screen_cursor& position = text_position();
    writes_.push_back({text, position.position(), colour_, cursor_shape_});
    for (; *text != '\0'; ++text) {
        if (is_drawn(*text)) cell_at(position.position()) = {*text, colour_};
        if (position.advance(*text) == cursor_step::scrolled) scroll_up();
    }
    // The cursor moves once, after the whole text, so a teletype that follows continues from its
    // end.
    cursor_ = position;
}

screen_position screen_model::get_position() { return text_position().position(); }

void screen_model::set_position(screen_position position) {
    text_position().place(position);
    cursor_ = text_position_;
}

void screen_model::teletype(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Only the character changes; the cell keeps its colour.
        if (is_drawn(bytes[i])) cell_at(cursor_.position()).character = bytes[i];
        if (cursor_.advance(bytes[i]) == cursor_step::scrolled) scroll_up();
    }
}

std::string screen_model::row_text(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column) text += cell(row, column).character;
    // On a blank row the search gives npos, and adding one wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace voskarin
