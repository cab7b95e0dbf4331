// The program on a POSIX host: the host's own options first, then the
// host's DOS services, its console and its screen, handed to the run.
// Trees are swept by one worker per processor, or by as many as --jobs
// says. Two endings are the host's own: a stack too small to start on,
// and standard output that fails.
#include <sysexits.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/exit_status.h"
#include "app/run.h"
#include "host_build.h"
#include "platform/posix/guarded_screen.h"
#include "platform/posix/host_display.h"
#include "platform/posix/host_messages.h"
#include "platform/posix/host_options.h"
#include "platform/posix/host_text_format.h"
#include "platform/posix/parallel_sweep.h"
#include "platform/posix/posix_console.h"
#include "platform/posix/posix_dos.h"
#include "platform/posix/signal_endings.h"
#include "platform/posix/stack_room.h"
#include "platform/posix/write_all.h"

extern char** environ;

namespace {

using namespace voskarin::posix;

// As VOSKARIN.COM ends on a processor or memory too small.
inline constexpr int exit_stack_too_small = 255;
inline constexpr int exit_output_failed = EX_IOERR;

int output_failed(int error) {
    const std::string line = formatted(host_text::output_failed, std::strerror(error));
    write_all(STDERR_FILENO, line.data(), line.size());
    return exit_output_failed;
}

int write_and_end(int descriptor, const std::string& text, int status) {
    const int error = write_all(descriptor, text.data(), text.size());
    return error != 0 && descriptor == STDOUT_FILENO ? output_failed(error) : status;
}

std::string version_line() {
    if (host_build::commit[0] == '\0') return formatted(host_text::version, host_build::version);
    return formatted(host_text::version_with_commit, host_build::version, host_build::commit);
}

// The moment `age` seconds before now.
timespec moment_before_now(int64_t age) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= time_t(age);
    return now;
}

int sweep_on_host(posix_console& out, host_command_line& line) {
    posix_dos dos(environ);
    if (const auto age = line.options.older_than_seconds) dos.spare_files_touched_after(moment_before_now(*age));
    parallel_sweep walker(dos, line.options.jobs.value_or(processors_available()));
    host_display display(out, terminal_kind_of(std::getenv("TERM"), std::getenv("NO_COLOR")));
    guarded_screen screen(display.screen());
    end_with_last_steps_on_signals();
    const int status = voskarin::run_voskarin({dos, screen, display.out(), &walker}, {line.options.dry_run},
                                              line.dos_argument_count(), line.dos_arguments.data());
    display.finish();
    dos.write_hints();
    return status;
}

int run_on_host(host_command_line& line) {
    posix_console out;
    const int status = sweep_on_host(out, line);
    out.flush();
    return out.failure() != 0 ? output_failed(out.failure()) : status;
}

}  // namespace

int main(int argument_count, char** arguments) {
    // Output to a closed pipe fails quietly instead of ending the run.
    std::signal(SIGPIPE, SIG_IGN);
    note_stack_end();
    if (stack_too_small_to_start())
        return write_and_end(STDERR_FILENO,
                             formatted(host_text::stack_too_small, stack_left() / 1024, stack_needed_to_start / 1024),
                             exit_stack_too_small);
    host_command_line line = read_host_command_line(argument_count, arguments);
    switch (line.action) {
        case host_action::show_usage:
            return write_and_end(STDOUT_FILENO,
                                 formatted(host_text::usage, host_build::drive_map, host_build::manual_text),
                                 voskarin::exit_success);
        case host_action::show_version:
            return write_and_end(STDOUT_FILENO, version_line(), voskarin::exit_success);
        case host_action::usage_error:
            return write_and_end(STDERR_FILENO, line.error, voskarin::exit_refused);
        case host_action::run:
            break;
    }
    return run_on_host(line);
}
