// The program on a POSIX host: the host's own options first, then the
// host's DOS services, its console and its screen, handed to the run.
// Trees are swept by one worker per processor, or by as many as --jobs
// says. Two endings are the host's own: a stack too small to start on,
// and standard output that fails.
#include <sysexits.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/exit_status.h"
#include "app/run.h"
#include "app/run_messages.h"
#include "core/print.h"
#include "host_build.h"
#include "platform/posix/run/argument_hints.h"
#include "platform/posix/screen/guarded_screen.h"
#include "platform/posix/screen/host_display.h"
#include "platform/posix/texts/host_messages.h"
#include "platform/posix/run/host_options.h"
#include "platform/posix/texts/host_text_format.h"
#include "platform/posix/walker/threaded_walker.h"
#include "platform/posix/screen/posix_console.h"
#include "platform/posix/dos_services/posix_dos.h"
#include "platform/posix/run/report_account.h"
#include "platform/posix/metrics/run_metrics.h"
#include "platform/posix/rules_mode/rules_run.h"
#include "platform/posix/process/signal_endings.h"
#include "platform/posix/process/stack_room.h"
#include "platform/posix/process/standard_error.h"
#include "platform/posix/process/sweep_stop.h"
#include "platform/posix/process/write_all.h"

extern char** environ;

namespace {

using namespace voskarin::posix;

// As VOSKARIN.COM ends on a processor or memory too small.
inline constexpr int exit_stack_too_small = 255;
inline constexpr int exit_output_failed = EX_IOERR;

int output_failed(const standard_error& errors, const char* text, int error) {
    errors.write(line_priority::error, formatted(text, std::strerror(error)));
    return exit_output_failed;
}

// Help and the version on standard output.
int write_and_end(const standard_error& errors, const std::string& text, int status) {
    const int error = write_all(STDOUT_FILENO, text.data(), text.size());
    return error != 0 ? output_failed(errors, host_text::output_failed_before_run, error) : status;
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
// a command line that names nothing to sweep, which --strict has said
// already.
void write_hints(posix_dos& dos, const standard_error& errors, host_command_line& line, int status, bool on_terminal) {
    dos.write_hints(errors);
    if (status == voskarin::exit_refused)
        errors.write(line_priority::notice, argument_hint(line.dos_argument_count(), line.dos_arguments.data()));
    // A run the once-a-day gate closed has its own reason.
    if (!on_terminal && status != voskarin::exit_not_due && status != exit_nothing_to_sweep)
        errors.write(line_priority::notice,
                     nothing_to_sweep_hint(line.dos_argument_count(), line.dos_arguments.data()));
}

// A completed run is a failure for --strict when it left something it
// found, or swept nothing at all.
int strict_status(int status, const report_account& account, host_command_line& line, const standard_error& errors) {
    if (status != voskarin::exit_success) return status;
    if (!nothing_to_sweep_hint(line.dos_argument_count(), line.dos_arguments.data()).empty()) {
        errors.write(line_priority::error, host_text::strict_nothing_swept);
        return exit_nothing_to_sweep;
    }
    return account.troubles() > 0 ? exit_not_all_done : status;
}

int64_t milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// JSON when asked; else the journal's entries where it takes standard
// output, or where --log=journal asks for them.
report_form form_of(const host_options& options) {
    if (options.json) return report_form::json;
    const bool journal = options.log_to_journal.value_or(journal_takes(std::getenv("JOURNAL_STREAM"), STDOUT_FILENO));
    return journal ? report_form::journal : report_form::text;
}

int sweep_on_host(posix_console& out, host_command_line& line, const standard_error& errors, run_metrics& metrics) {
    const auto started = std::chrono::steady_clock::now();
    const host_options& options = line.options;
    search_options search;
    search.stop = &deleting_stopped;
    if (const auto age = options.older_than_seconds)
        search.spare = age_limit{moment_before_now(*age), options.age_by.value_or(voskarin::age_basis::newest)};
    posix_dos dos(environ, search);
    threaded_walker walker(dos.drives(), search, workers_for(options.jobs));
    const report_form form = form_of(options);
    host_display display(out, terminal_kind_of(std::getenv("TERM"), std::getenv("NO_COLOR")),
                         form == report_form::text);
    report_account account(display.out(), dos.drives(), errors, form, options.dry_run, display.on_terminal());
    account.take_host_directories_from([&dos](const char* text) { return dos.host_directory_of(text); });
    account.mark_deletions_in(out);
    if (!options.metrics_path.empty()) account.count_into(metrics);
    guarded_screen screen(display.screen());
    end_with_last_steps_on_signals();
    int status = voskarin::run_voskarin({dos, screen, account, &walker}, {options.dry_run}, line.dos_argument_count(),
                                        line.dos_arguments.data());
    if (options.strict) status = strict_status(status, account, line, errors);
    display.finish();
    write_hints(dos, errors, line, status, display.on_terminal());
    account.finish(status, milliseconds_since(started));
    return status;
}

// The run's figures, once its status is known, failed runs included.
void write_metrics(const std::string& path, const run_metrics& metrics, int status,
                   std::chrono::steady_clock::time_point started, const standard_error& errors) {
    if (path.empty()) return;
    const double seconds = double(milliseconds_since(started)) / 1000;
    if (const int error = metrics.write(path, status, seconds, time(nullptr)); error != 0)
        errors.write(line_priority::error,
                     formatted_as_shown(host_text::metrics_not_written, path.c_str()) + std::strerror(error) + "\n");
}

// The rules mode takes no DOS arguments; --explain takes paths there.
int run_rules_on_host(posix_console& out, host_command_line& line, const standard_error& errors, run_metrics& metrics) {
    const host_options& options = line.options;
    rules_request request{
        options.rule_paths, options.dry_run, options.json, options.strict,
        options.cat_rules,  options.explain, {},           options.metrics_path.empty() ? nullptr : &metrics};
    for (int index = 1; index < line.dos_argument_count(); ++index) {
        if (!options.explain) {
            errors.write(
                line_priority::error,
                formatted_as_shown(host_text::rules_take_no_drives, line.dos_arguments[index]) + host_text::try_help);
            return voskarin::exit_refused;
        }
        request.explain.push_back(line.dos_arguments[index]);
    }
    if (options.explain && request.explain.empty()) {
        errors.write(line_priority::error,
                     formatted_as_shown(host_text::option_needs_value, "explain") + host_text::try_help);
        return voskarin::exit_refused;
    }
    request.journal = form_of(options) == report_form::journal;
    request.workers = workers_for(options.jobs);
    if (options.dry_run && !request.journal && !options.json && !options.cat_rules && !options.explain) {
        voskarin::print(out, voskarin::run_text::dry_run_notice);
        voskarin::print(out, "\n");
    }
    return run_rules(request, out, errors);
}

// Standard output that failed is told, with every deletion it did not
// take, once the last of the report is written.
int run_on_host(host_command_line& line, const standard_error& errors) {
    const auto started = std::chrono::steady_clock::now();
    posix_console out(errors.journal());
    run_metrics metrics;
    int status =
        line.options.rules ? run_rules_on_host(out, line, errors, metrics) : sweep_on_host(out, line, errors, metrics);
    out.flush();
    if (out.failure() != 0) {
        out.tell_undelivered();
        status = exit_output_failed;
    }
    write_metrics(line.options.metrics_path, metrics, status, started, errors);
    return status;
}

}  // namespace

int main(int argument_count, char** arguments) {
    // Output to a closed pipe fails quietly instead of ending the run.
    std::signal(SIGPIPE, SIG_IGN);
    note_stack_end();
    const standard_error errors(journal_takes_standard_error(std::getenv("JOURNAL_STREAM")));
    if (stack_too_small_to_start()) {
        errors.write(line_priority::error,
                     formatted(host_text::stack_too_small, stack_left() / 1024, stack_needed_to_start / 1024));
        return exit_stack_too_small;
    }
    host_command_line line = read_host_command_line(argument_count, arguments);
    switch (line.action) {
        case host_action::show_usage:
            return write_and_end(errors, formatted(host_text::usage, host_build::drive_map, host_build::manual_text),
                                 voskarin::exit_success);
        case host_action::show_version:
            return write_and_end(errors, version_line(), voskarin::exit_success);
        case host_action::usage_error:
            errors.write(line_priority::error, line.error);
            return voskarin::exit_refused;
        case host_action::run:
            break;
    }
    return run_on_host(line, errors);
}
