/*
 * Remembers at most one unsent row, by number alone, and reads its text from the model when it
 * goes out, so whatever erases or shifts that text must send the row first or correct the number.
 */
#include "platform/posix/screen/plain_screen.h"

#include <algorithm>

namespace voskarin::posix {

plain_screen::plain_screen(terminal& device, console& out)
    : device_(device), out_(out), model_(device.size().rows, device.size().columns) {}

plain_screen::~plain_screen() { send_pending_row(); }

void plain_screen::send_pending_row() {
    if (pending_row_ == 0) return;
    device_.send(model_.row_text(pending_row_) + "\n");
    pending_row_ = 0;
}

void plain_screen::clear() {
    out_.flush();
    send_pending_row();
    model_.clear();
}

// One character at a time, so that the row it leaves is known even when
// the screen scrolls (which moves the row written up by one).
void plain_screen::write_character(char c) {
    const int scrolls_before = model_.scrolls();
    const int row = model_.get_position().row;
    const char text[2] = {c, '\0'};
    model_.write(text);
    const int scrolled = model_.scrolls() - scrolls_before;
    // A line break marks no row, so passing over an empty row sends nothing.
    if (c != '\n' && c != '\r') pending_row_ = row;
    // On 25 rows, a line break at row 25 scrolls its text up to row 24, so 24 is the row sent.
    if (pending_row_ != 0) pending_row_ = std::max(pending_row_ - scrolled, 1);
    if (model_.get_position().row != row || scrolled != 0) send_pending_row();
}

void plain_screen::write(const char* text) {
    out_.flush();
    for (; *text != '\0'; ++text) write_character(*text);
}

void plain_screen::set_position(screen_position position) {
    out_.flush();
    model_.set_position(position);
    // A move within the waiting row leaves it waiting, so text added there goes out in the same
    // line.
    if (model_.get_position().row != pending_row_) send_pending_row();
}

void console_after_plain_screen::write(const char* bytes, size_t count) {
    screen_.send_pending_row();
    out_.write(bytes, count);
}

void console_after_plain_screen::flush() {
    screen_.send_pending_row();
    out_.flush();
}

int console_after_plain_screen::read_char() {
    flush();
    return out_.read_char();
}

}  // namespace voskarin::posix
