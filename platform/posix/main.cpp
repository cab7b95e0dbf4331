// The program on a POSIX host: the host's DOS services, its console and
// its screen, handed to the run. The screen is drawn on the terminal when
// there is one, and kept only in memory when there is none. Trees are
// swept by one worker per processor, or by as many as --jobs=N says.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "app/run.h"
#include "platform/host/screen_model.h"
#include "platform/posix/parallel_sweep.h"
#include "platform/posix/posix_console.h"
#include "platform/posix/posix_dos.h"
#include "platform/posix/signal_endings.h"
#include "platform/posix/terminal.h"
#include "platform/posix/terminal_screen.h"
#include "platform/posix/write_all.h"

extern char** environ;

namespace {

inline constexpr char jobs_option[] = "--jobs=";
inline constexpr unsigned most_jobs = 1024;
inline constexpr char jobs_hint[] = "voskarin: --jobs=N takes a number of workers from 1 to 1024\n";

// The number after --jobs=, or 0 when it is not one from 1 to most_jobs.
unsigned jobs_in(const char* argument) {
    const char* digits = argument + std::strlen(jobs_option);
    char* end = nullptr;
    const unsigned long jobs = std::strtoul(digits, &end, 10);
    if (digits[0] < '0' || digits[0] > '9' || *end != '\0' || jobs > most_jobs) return 0;
    return unsigned(jobs);
}

}  // namespace

int main(int argument_count, char** arguments) {
    // Output to a closed pipe fails quietly instead of ending the run.
    std::signal(SIGPIPE, SIG_IGN);
    unsigned jobs = voskarin::posix::processors_available();
    while (argument_count > 1 && std::strncmp(arguments[1], jobs_option, std::strlen(jobs_option)) == 0) {
        jobs = jobs_in(arguments[1]);
        if (jobs == 0) {
            voskarin::posix::write_all(STDERR_FILENO, jobs_hint, std::strlen(jobs_hint));
            return 255;
        }
        arguments[1] = arguments[0];
        --argument_count;
        ++arguments;
    }
    voskarin::posix::posix_console out;
    voskarin::posix::posix_dos dos(environ);
    voskarin::posix::parallel_sweep walker(dos.drives(), jobs);
    const std::unique_ptr<voskarin::posix::terminal> device = voskarin::posix::terminal::open_for_screen();
    voskarin::screen_model screen_in_memory;
    std::optional<voskarin::posix::terminal_screen> drawn_screen;
    voskarin::text_screen& screen =
        device ? static_cast<voskarin::text_screen&>(drawn_screen.emplace(*device, out)) : screen_in_memory;
    voskarin::posix::end_with_last_steps_on_signals();
    return voskarin::run_voskarin({dos, screen, out, &walker}, argument_count, arguments);
}
