// The screen and standard output a host run is handed: the screen drawn
// on the terminal when there is one (with or without colours), written as
// plain lines on a terminal that takes no escape sequences, and kept only
// in memory when there is no terminal at all. Once the run is over,
// finish() leaves the terminal's cursor on a fresh line below all of it.
#pragma once

#include <memory>
#include <optional>

#include "platform/console.h"
#include "platform/host/screen_model.h"
#include "platform/posix/screen/plain_screen.h"
#include "platform/posix/screen/terminal.h"
#include "platform/posix/screen/terminal_screen.h"

namespace voskarin::posix {

class host_display {
public:
    /// Nothing is drawn, and the screen is kept in memory, unless `draw`.
    host_display(console& out, terminal_kind kind, bool draw = true);
    ~host_display() { finish(); }
    host_display(const host_display&) = delete;
    host_display& operator=(const host_display&) = delete;

    /// Ends the screen: standard output flushed, the screen's last row
    /// sent, the cursor at the start of a fresh line below everything
    /// drawn and written. Nothing is drawn or written after it.
    void finish();

    text_screen& screen() { return *screen_; }
    console& out() { return *out_; }
    /// The screen is drawn on a terminal, or written on it as lines.
    bool on_terminal() const { return device_ != nullptr; }

private:
    std::unique_ptr<terminal> device_;
    screen_model in_memory_;
    std::optional<terminal_screen> drawn_;
    std::optional<console_beside_terminal_screen> beside_drawn_;
    std::optional<plain_screen> plain_;
    std::optional<console_after_plain_screen> after_plain_;
    text_screen* screen_;
    console* out_;
};

}  // namespace voskarin::posix
