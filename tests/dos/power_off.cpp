// A helper of the DOS tests on a real DOS kernel in qemu: writes every
// buffer of every disk out (21h with AH=0Dh), then ends the virtual
// machine through its debug-exit port, so the host can read the disks as
// the kernel left them.
#include "platform/dos/services/interrupts.h"

namespace {

inline constexpr uint16_t debug_exit_port = 0xF4;

}  // namespace

extern "C" [[gnu::used, gnu::externally_visible]] int dos_main() {
    voskarin::dos::registers flush{0x0D00};
    voskarin::dos::dos_call(flush);
    asm volatile("outb %%al, %%dx" : : "a"(uint8_t(0)), "d"(debug_exit_port));
    return 1;
}
