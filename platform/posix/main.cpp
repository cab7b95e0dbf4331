// The program on a POSIX host: the host's own options first, then the
// host's DOS services, its console and its screen, handed to the run.
// Trees are swept by one worker per processor, or by as many as --jobs
// says.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "app/exit_status.h"
#include "app/run.h"
#include "host_build.h"
#include "platform/posix/argument_hints.h"
#include "platform/posix/guarded_screen.h"
#include "platform/posix/host_display.h"
#include "platform/posix/host_messages.h"
#include "platform/posix/host_options.h"
#include "platform/posix/host_text_format.h"
#include "platform/posix/parallel_sweep.h"
#include "platform/posix/posix_console.h"
#include "platform/posix/posix_dos.h"
#include "platform/posix/report_account.h"
#include "platform/posix/signal_endings.h"
#include "platform/posix/stack_room.h"
#include "platform/posix/standard_error.h"
#include "platform/posix/write_all.h"

extern char** environ;

namespace {

using namespace voskarin::posix;

int write_and_end(int descriptor, const std::string& text, int status) {
    write_all(descriptor, text.data(), text.size());
    return status;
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

// The hints of what would otherwise pass in silence: the drives, an
// argument the command line ended at, and, with no one to see the screen,
// a command line that names nothing to sweep.
void write_hints(posix_dos& dos, const standard_error& errors, host_command_line& line, int status, bool on_terminal) {
    dos.write_hints(errors);
    if (status == voskarin::exit_refused)
        errors.write(line_priority::notice, argument_hint(line.dos_argument_count(), line.dos_arguments.data()));
    // A run the once-a-day gate closed has its own reason.
    if (!on_terminal && status != voskarin::exit_not_due)
        errors.write(line_priority::notice,
                     nothing_to_sweep_hint(line.dos_argument_count(), line.dos_arguments.data()));
}

int64_t milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

int run_on_host(host_command_line& line, const standard_error& errors) {
    const auto started = std::chrono::steady_clock::now();
    const host_options& options = line.options;
    posix_console out;
    posix_dos dos(environ);
    if (const auto age = options.older_than_seconds) dos.spare_files_touched_after(moment_before_now(*age));
    parallel_sweep walker(dos, options.jobs.value_or(processors_available()));
    host_display display(out, terminal_kind_of(std::getenv("TERM"), std::getenv("NO_COLOR")), !options.json);
    report_account account(display.out(), dos.drives(), errors, options.json ? report_form::json : report_form::text,
                           options.dry_run, display.on_terminal());
    guarded_screen screen(display.screen());
    end_with_last_steps_on_signals();
    int status = voskarin::run_voskarin({dos, screen, account, &walker}, {options.dry_run}, line.dos_argument_count(),
                                        line.dos_arguments.data());
    if (options.strict && status == voskarin::exit_success && account.troubles() > 0) status = exit_not_all_done;
    write_hints(dos, errors, line, status, display.on_terminal());
    account.finish(status, milliseconds_since(started));
    return status;
}

}  // namespace

int main(int argument_count, char** arguments) {
    // Output to a closed pipe fails quietly instead of ending the run.
    std::signal(SIGPIPE, SIG_IGN);
    note_stack_end();
    const standard_error errors(journal_takes_standard_error(std::getenv("JOURNAL_STREAM")));
    host_command_line line = read_host_command_line(argument_count, arguments);
    switch (line.action) {
        case host_action::show_usage:
            return write_and_end(STDOUT_FILENO, formatted(host_text::usage, host_build::manual_text),
                                 voskarin::exit_success);
        case host_action::show_version:
            return write_and_end(STDOUT_FILENO, version_line(), voskarin::exit_success);
        case host_action::usage_error:
            errors.write(line_priority::error, line.error);
            return voskarin::exit_refused;
        case host_action::run:
            break;
    }
    return run_on_host(line, errors);
}
