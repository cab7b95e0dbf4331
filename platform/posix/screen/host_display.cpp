/*
 * The constructor settles once which screen and which console the run uses, so callers of screen()
 * and out() need not know the kind of terminal.
 */
#include "platform/posix/screen/host_display.h"

namespace voskarin::posix {

host_display::host_display(console& out, terminal_kind kind, bool draw)
    : device_(draw ? terminal::open_for_screen(kind) : nullptr), screen_(&in_memory_), out_(&out) {
    if (!device_) return;
    if (kind != terminal_kind::plain) {
        terminal_screen& drawn = drawn_.emplace(*device_, out);
        screen_ = &drawn;
        if (device_->carries_standard_output()) out_ = &beside_drawn_.emplace(out, drawn);
        return;
    }
    plain_screen& plain = plain_.emplace(*device_, out);
    screen_ = &plain;
    out_ = &after_plain_.emplace(out, plain);
}

// The destructor may call this again; by then drawn_ has finished and no row waits.
void host_display::finish() {
    out_->flush();
    if (drawn_) drawn_->finish();
    if (plain_) plain_->send_pending_row();
}

}  // namespace voskarin::posix
