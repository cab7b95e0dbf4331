// The text screen on a terminal that takes no escape sequences (TERM
// unset or "dumb"). The screen is kept in memory, and each row goes out
// as a plain line once the text position leaves it, before standard
// output goes on and before input is read; a row written again goes out
// again. So the screen's text reaches the terminal in the order it was
// written, and nothing but printable text and line breaks is sent.
#pragma once

#include "platform/console.h"
#include "platform/host/screen_model.h"
#include "platform/posix/screen/terminal.h"

namespace voskarin::posix {

class plain_screen final : public text_screen {
public:
    /// Writes on `device`; `out` is flushed before each operation.
    plain_screen(terminal& device, console& out);
    /// The row last written goes out.
    ~plain_screen();
    plain_screen(const plain_screen&) = delete;
    plain_screen& operator=(const plain_screen&) = delete;

    void clear() override;
    void write(const char* text) override;
    screen_position get_position() override { return model_.get_position(); }
    void set_position(screen_position position) override;
    uint8_t get_colour() override { return model_.get_colour(); }
    void set_colour(uint8_t colour) override { model_.set_colour(colour); }
    uint16_t get_cursor_shape() override { return model_.get_cursor_shape(); }
    void set_cursor_shape(uint16_t shape) override { model_.set_cursor_shape(shape); }

    /// Sends the row written since it last went out, if there is one.
    void send_pending_row();

private:
    void write_character(char c);

    terminal& device_;
    console& out_;
    screen_model model_;
    int pending_row_ = 0;  // 0 when no row waits
};

// Standard output and input with the plain screen's pending row sent
// first, so the two keep the order they were written in.
class console_after_plain_screen final : public console {
public:
    console_after_plain_screen(console& out, plain_screen& screen) : out_(out), screen_(screen) {}

    void write(const char* bytes, size_t count) override;
    void flush() override;
    int read_char() override;
    text_encoding names_read_as() const override { return out_.names_read_as(); }

private:
    console& out_;
    plain_screen& screen_;
};

}  // namespace voskarin::posix
