// The terminal the text screen is drawn on, as a device: where it is,
// how big it is, where its cursor stands, and putting it back as it was
// found when the program ends, however it ends.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/text_screen.h"

namespace voskarin::posix {

class terminal {
public:
    /// The terminal behind standard output when standard output is one;
    /// otherwise the controlling terminal; null when there is neither.
    /// Opening it also arranges that a run ended by a signal restores it.
    static std::unique_ptr<terminal> open_for_screen();

    /// Shows the cursor and sets the default colours, if anything was
    /// sent, then lets go of the device.
    ~terminal();
    terminal(const terminal&) = delete;
    terminal& operator=(const terminal&) = delete;

    /// The size the terminal reports; 80x25 when it reports none.
    screen_size size() const;
    /// Where the cursor stands, by a cursor-position report; nothing when
    /// the terminal does not answer in time or the program is not in
    /// the foreground.
    std::optional<screen_position> cursor_position();
    /// Sends the bytes, all of them unless the device fails.
    void send(const std::string& bytes);

private:
    terminal(int descriptor, bool owned);

    int descriptor_;
    bool owned_;
};

}  // namespace voskarin::posix
