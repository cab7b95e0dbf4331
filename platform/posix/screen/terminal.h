// The terminal the text screen is drawn on, as a device: where it is,
// how big it is, where its cursor stands, and putting it back as it was
// found when the program ends, however it ends.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/text_screen.h"

namespace voskarin::posix {

// What a terminal may be sent: every sequence, every one but colours, or
// plain text alone.
enum class terminal_kind { full, no_colour, plain };

/// Plain when TERM is unset, empty or "dumb"; no colour when NO_COLOR is
/// set and not empty; otherwise full.
terminal_kind terminal_kind_of(const char* term, const char* no_color);

class terminal {
public:
    /// The terminal behind standard output when standard output is one;
    /// otherwise the controlling terminal; null when there is neither.
    /// Opening it also arranges that a run ended by a signal restores it.
    static std::unique_ptr<terminal> open_for_screen(terminal_kind kind);

    /// Shows the cursor and sets the default colours, if anything was
    /// sent and the kind allows it, then lets go of the device.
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

    terminal_kind kind() const { return kind_; }
    /// Whether standard output goes to this very terminal.
    bool carries_standard_output() const { return carries_standard_output_; }

private:
    terminal(int descriptor, bool owned, terminal_kind kind, bool carries_standard_output);

    int descriptor_;
    bool owned_;
    terminal_kind kind_;
    bool carries_standard_output_;
};

}  // namespace voskarin::posix
