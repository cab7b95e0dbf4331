// The program on a POSIX host: the host's DOS services, its console and
// its screen, handed to the run. The screen is drawn on the terminal when
// there is one, and kept only in memory when there is none.
#include <csignal>
#include <memory>
#include <optional>

#include "app/run.h"
#include "platform/host/screen_model.h"
#include "platform/posix/guarded_screen.h"
#include "platform/posix/posix_console.h"
#include "platform/posix/posix_dos.h"
#include "platform/posix/signal_endings.h"
#include "platform/posix/stack_room.h"
#include "platform/posix/terminal.h"
#include "platform/posix/terminal_screen.h"

extern char** environ;

int main(int argument_count, char** arguments) {
    // Output to a closed pipe fails quietly instead of ending the run.
    std::signal(SIGPIPE, SIG_IGN);
    voskarin::posix::note_stack_end();
    voskarin::posix::posix_console out;
    voskarin::posix::posix_dos dos(environ);
    const std::unique_ptr<voskarin::posix::terminal> device = voskarin::posix::terminal::open_for_screen();
    voskarin::screen_model screen_in_memory;
    std::optional<voskarin::posix::terminal_screen> drawn_screen;
    voskarin::posix::guarded_screen screen(
        device ? static_cast<voskarin::text_screen&>(drawn_screen.emplace(*device, out)) : screen_in_memory);
    voskarin::posix::end_with_last_steps_on_signals();
    return voskarin::run_voskarin({dos, screen, out}, argument_count, arguments);
}
