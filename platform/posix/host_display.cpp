/*
 * Settles once, in the constructor, which screen and console the two pointers name; both start at
 * fallbacks and move only if a terminal was opened.
 */
#include "platform/posix/host_display.h"

namespace voskarin::posix {

host_display::host_display(console& out, terminal_kind kind, bool draw)
    : device_(draw ? terminal::open_for_screen(kind) : nullptr), screen_(&in_memory_), out_(&out) {
    if (!device_) return;
    if (kind != terminal_kind::plain) {
        screen_ = &drawn_.emplace(*device_, out);
        return;
    }
    plain_screen& plain = plain_.emplace(*device_, out);
    screen_ = &plain;
    out_ = &after_plain_.emplace(out, plain);
}

}  // namespace voskarin::posix
