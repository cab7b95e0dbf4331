#include "platform/host/screen_model.h"

#include <algorithm>

namespace voskarin {

screen_model::screen_model(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(size_t(rows * columns)) {}

screen_position screen_model::clamped(screen_position position) const {
    return {std::clamp(position.row, 1, rows_), std::clamp(position.column, 1, columns_)};
}

// The first screen operation of a run takes the text position from the
// cursor.
screen_position& screen_model::text_position() {
    if (!text_position_) text_position_ = cursor_;
    return *text_position_;
}

void screen_model::scroll_up() {
    std::copy(cells_.begin() + columns_, cells_.end(), cells_.begin());
    std::fill(cells_.end() - columns_, cells_.end(), screen_cell{' ', colour_light_grey});
    ++scrolls_;
}

void screen_model::advance_row(screen_position& position) {
    position.column = 1;
    if (position.row == rows_)
        scroll_up();
    else
        ++position.row;
}

void screen_model::clear() {
    std::fill(cells_.begin(), cells_.end(), screen_cell{' ', colour_});
    text_position() = {1, 1};
    cursor_ = {1, 1};
    ++clears_;
}

void screen_model::write(const char* text) {
    screen_position& position = text_position();
    writes_.push_back({text, position, colour_, cursor_shape_});
    for (; *text != '\0'; ++text) {
        if (*text == '\n') {
            advance_row(position);
        } else if (*text == '\r') {
            position.column = 1;
        } else {
            cells_[index(position.row, position.column)] = {*text, colour_};
            if (++position.column > columns_) advance_row(position);
        }
    }
    cursor_ = position;
}

screen_position screen_model::get_position() { return text_position(); }

void screen_model::set_position(screen_position position) {
    text_position() = clamped(position);
    cursor_ = text_position();
}

void screen_model::teletype(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            advance_row(cursor_);
        } else if (c == '\r') {
            cursor_.column = 1;
        } else {
            cells_[index(cursor_.row, cursor_.column)].character = c;
            if (++cursor_.column > columns_) advance_row(cursor_);
        }
    }
}

std::string screen_model::row_text(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column) text += cell(row, column).character;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace voskarin
