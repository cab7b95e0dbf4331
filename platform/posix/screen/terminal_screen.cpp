#include "platform/posix/screen/terminal_screen.h"

namespace voskarin::posix {
namespace {

// The ANSI colour number of each PC colour 0 to 7; 8 to 15 are the same
// colours bright.
inline constexpr int ansi_of_pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

inline constexpr char hide_cursor[] = "\033[?25l";
inline constexpr char show_cursor[] = "\033[?25h";
inline constexpr char default_colours[] = "\033[0m";
inline constexpr char erase_screen[] = "\033[2J";
// At the bottom row this scrolls the screen up and blanks the new row in
// the current background, black.
inline constexpr char index_down[] = "\033D";

void append_number(std::string& bytes, int number) { bytes += std::to_string(number); }

void move_cursor(std::string& bytes, screen_position position) {
    bytes += "\033[";
    append_number(bytes, position.row);
    bytes += ';';
    append_number(bytes, position.column);
    bytes += 'H';
}

// The colour on a black background.
void set_attributes(std::string& bytes, uint8_t colour) {
    const int ansi = ansi_of_pc_colour[colour & 7];
    bytes += "\033[0;";
    append_number(bytes, colour >= 8 ? 90 + ansi : 30 + ansi);
    bytes += ";40m";
}

// The screen texts are the program's own, but anything that is not a
// printable ASCII character would make the terminal do something other
// than fill one cell.
char shown_character(char c) { return c >= 0x20 && c < 0x7F ? c : '?'; }

}  // namespace

terminal_screen::terminal_screen(terminal& device, console& out)
    : device_(device), out_(out), text_position_(device.size()), colours_(device.kind() == terminal_kind::full) {}

// Where the cursor stands now: after standard output when it comes here,
// otherwise at the text position, where each operation leaves it.
// Nothing is sent when that is already a fresh line below it all.
void terminal_screen::finish() {
    if (finished_) return;
    finished_ = true;
    out_.flush();
    if (!text_position_.placed()) return;
    const bool output_here = device_.carries_standard_output();
    const screen_position cursor = output_here ? output_position_ : text_position_.position();
    const bool wrap_pending = output_here && output_wrap_pending_;
    if (cursor.row > lowest_row_ && cursor.column == 1 && !wrap_pending) return;
    std::string bytes;
    move_cursor(bytes, {cursor.row > lowest_row_ ? cursor.row : lowest_row_, 1});
    bytes += "\r\n";
    device_.send(bytes);
}

// A line break, or a character after a pending wrap: column 1 of the next
// row, the screen scrolling up from the bottom row.
void terminal_screen::advance_output_row() {
    output_position_.column = 1;
    output_wrap_pending_ = false;
    if (output_position_.row < text_position_.size().rows) {
        ++output_position_.row;
    } else {
        note_scrolled();
    }
}

// Each character of one cell moves the cursor one column on: ASCII and
// the first byte of a UTF-8 sequence; its other bytes and the controls
// (which the program's output holds none of but line breaks) move none.
// A character of two cells counts as one.
void terminal_screen::follow_standard_output(const char* bytes, size_t count) {
    if (!text_position_.placed() || !device_.carries_standard_output()) return;
    const int last_column = text_position_.size().columns;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            advance_output_row();
        } else if (c == '\r') {
            output_position_.column = 1;
            output_wrap_pending_ = false;
        } else if (c >= 0x20 && c != 0x7F && (c & 0xC0) != 0x80) {
            if (output_wrap_pending_) advance_output_row();
            note_drawn_on(output_position_.row);
            if (output_position_.column < last_column) {
                ++output_position_.column;
            } else {
                output_wrap_pending_ = true;
            }
        }
    }
}

// The first operation that needs the text position takes it from the
// cursor. A terminal that does not say where its cursor is gets the
// start of the bottom row: whatever is on the screen scrolls up instead
// of being written over.
screen_cursor& terminal_screen::text_position() {
    if (!text_position_.placed()) {
        out_.flush();
        const std::optional<screen_position> cursor = device_.cursor_position();
        text_position_.place(cursor.value_or(screen_position{text_position_.size().rows, 1}));
    }
    return text_position_;
}

void terminal_screen::begin_drawing(std::string& bytes) const {
    bytes += hide_cursor;
    if (colours_) set_attributes(bytes, colour_);
}

// The cursor at the text position, standard output in the terminal's own
// colours, and the cursor showing unless its shape hides it. Standard
// output goes on from there.
void terminal_screen::end_drawing(std::string& bytes) {
    move_cursor(bytes, text_position_.position());
    output_position_ = text_position_.position();
    output_wrap_pending_ = false;
    if (colours_) bytes += default_colours;
    if (cursor_shape_ != cursor_hidden) bytes += show_cursor;
}

void terminal_screen::clear() {
    out_.flush();
    std::string bytes;
    begin_drawing(bytes);
    bytes += erase_screen;
    text_position_.place({1, 1});
    lowest_row_ = 0;
    end_drawing(bytes);
    device_.send(bytes);
}

// Each run of characters on one row goes out behind an explicit move, so
// the terminal never wraps by itself. The cursor is moved to the bottom
// row before scrolling, which also ends any wrap the terminal holds
// pending after its last column.
void terminal_screen::write(const char* text) {
    out_.flush();
    screen_cursor& position = text_position();
    std::string bytes;
    begin_drawing(bytes);
    bool cursor_in_place = false;
    for (; *text != '\0'; ++text) {
        if (is_drawn(*text)) {
            if (!cursor_in_place) move_cursor(bytes, position.position());
            bytes += shown_character(*text);
        }
        if (is_drawn(*text)) note_drawn_on(position.position().row);
        const cursor_step step = position.advance(*text);
        if (step == cursor_step::scrolled) {
            note_scrolled();
            move_cursor(bytes, position.position());
            bytes += index_down;
        }
        cursor_in_place = step == cursor_step::next_column;
    }
    end_drawing(bytes);
    device_.send(bytes);
}

screen_position terminal_screen::get_position() { return text_position().position(); }

void terminal_screen::set_position(screen_position position) {
    out_.flush();
    text_position_.place(position);
    std::string bytes;
    begin_drawing(bytes);
    end_drawing(bytes);
    device_.send(bytes);
}

// The terminal keeps its own cursor style; only showing and hiding follow
// the shape.
void terminal_screen::set_cursor_shape(uint16_t shape) {
    out_.flush();
    cursor_shape_ = shape;
    device_.send(shape == cursor_hidden ? hide_cursor : show_cursor);
}

}  // namespace voskarin::posix
