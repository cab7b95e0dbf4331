// The program under MS-DOS: the real DOS services, the BIOS screen and
// the DOS console, handed to the run. The start-up code calls dos_main
// with the segment set up and the BSS zeroed; what it returns is the exit
// status.
#include "app/run.h"
#include "platform/dos/services/bios_screen.h"
#include "platform/dos/command_tail.h"
#include "platform/dos/services/dos_console.h"
#include "platform/dos/services/dos_system.h"

// The first byte past the BSS, where the free space of the segment
// begins (set by the linker script).
extern "C" char bss_end[];

extern "C" [[gnu::used, gnu::externally_visible]] int dos_main() {
    voskarin::dos::command_tail command_line;
    voskarin::dos::dos_system dos(bss_end);
    voskarin::dos::bios_screen screen;
    voskarin::dos::dos_console out;
    return voskarin::run_voskarin({dos, screen, out}, {}, command_line.count(), command_line.arguments());
}
