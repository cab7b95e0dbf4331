// The screen and standard output a host run is handed: the screen drawn
// on the terminal when there is one (with or without colours), written as
// plain lines on a terminal that takes no escape sequences, and kept only
// in memory when there is no terminal at all.
#pragma once

#include <memory>
#include <optional>

#include "platform/console.h"
#include "platform/host/screen_model.h"
#include "platform/posix/plain_screen.h"
#include "platform/posix/terminal.h"
#include "platform/posix/terminal_screen.h"

namespace voskarin::posix {

class host_display {
public:
    /// Nothing is drawn, and the screen is kept in memory, unless `draw`.
    host_display(console& out, terminal_kind kind, bool draw = true);
    host_display(const host_display&) = delete;
    host_display& operator=(const host_display&) = delete;

    text_screen& screen() { return *screen_; }
    console& out() { return *out_; }
    /// The screen is drawn on a terminal, or written on it as lines.
    bool on_terminal() const { return device_ != nullptr; }

private:
    std::unique_ptr<terminal> device_;
    screen_model in_memory_;
    std::optional<terminal_screen> drawn_;
    std::optional<plain_screen> plain_;
    std::optional<console_after_plain_screen> after_plain_;
    text_screen* screen_;
    console* out_;
};

}  // namespace voskarin::posix
