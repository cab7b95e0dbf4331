#include "app/command_line.h"

#include "core/print.h"
#include "core/text.h"
#include "sweep/env_sweep.h"
#include "app/exit_status.h"
#include "app/once_a_day.h"
#include "app/run_messages.h"

namespace voskarin {
namespace {

int end_with_lines(run_state& run, const char* first, const char* second) {
    write_line(run.system.out, first);
    write_line(run.system.out, second);
    return exit_refused;
}

// Shows the argument on the verification line: the label from the start
// of the line, the argument at its own column behind it, then the text
// position back at the start of the line.
void show_on_verification_line(run_state& run, const char* argument, verification_line& line) {
    text_screen& screen = run.system.screen;
    line.start = screen.get_position();
    screen.write(run_text::verifying_label);
    screen.set_position({line.start.row, line.start.column + run_text::verifying_label_columns + line.offset});
    screen.write(argument);
    line.offset += run_text::drive_columns;
    screen.set_position(line.start);
}

// Records the drive in the next table entry and checks that it answers.
// A drive that does not answer stays in the table; the run ends after
// the loop, so it is never swept.
void verify_drive(run_state& run, char* argument, verification_line& line) {
    drive_entry& entry = run.drives.entries[run.drives.count];
    entry.number = drive_of_letter(argument[0]);
    copy_text(entry.root, sizeof(entry.root), argument);
    argument[0] = fold_to_upper(argument[0]);

    show_on_verification_line(run, argument, line);

    disk_geometry geometry{};
    if (run.system.dos.get_disk_free_space(entry.number, geometry)) {
        entry.cluster_size = geometry.cluster_size();
    } else {
        entry.cluster_size = 0;
        print(run.system.out, run_text::drive_not_accessible, argument);
        write_line(run.system.out, run_text::check_drive_line);
        run.options.drive_failed = 1;
    }
    ++run.drives.count;
}

// Spaces to cover whatever the verification line held.
void write_spaces(text_screen& screen, int count) {
    char spaces[65];
    while (count > 0) {
        const int piece = count < 64 ? count : 64;
        for (int i = 0; i < piece; ++i) spaces[i] = ' ';
        spaces[piece] = '\0';
        screen.write(spaces);
        count -= piece;
    }
}

bool is_switch(const char* argument) {
    return equal_ignoring_case(argument, "-onceaday") || equal_ignoring_case(argument, "-envdel") ||
           equal_ignoring_case(argument, "-dp");
}

// One argument, tested in this order: -onceaday passes the run gate,
// -envdel looks up TMP and TEMP, -dp lists directories (each name ignoring
// case). Then, switches aside, anything but two characters asks for a
// drive letter, a second character other than ':' for the colon, and a
// first that is not a letter for a drive letter; a 27th drive is one too
// many. What is left is a drive, verified on the line.
int read_argument(run_state& run, char* argument, verification_line& line) {
    if (equal_ignoring_case(argument, "-onceaday")) return pass_once_a_day_gate(run);
    if (equal_ignoring_case(argument, "-envdel")) {
        if (!look_up_env_directories(run)) return exit_refused;
    }
    if (equal_ignoring_case(argument, "-dp")) run.options.print_dirs = 1;

    const size_t length = text_length(argument);
    if (length != 2 && !is_switch(argument))
        return end_with_lines(run, run_text::need_letter_line, run_text::drive_usage_line);
    if (length != 2) return keep_running;
    if (argument[1] != ':') return end_with_lines(run, run_text::need_colon_line, run_text::drive_usage_line);
    if (!is_ascii_letter(argument[0]))
        return end_with_lines(run, run_text::need_letter_line, run_text::drive_usage_line);

    if (run.drives.count == max_drives)
        return end_with_lines(run, run_text::too_many_drives_line, run_text::exiting_program_line);
    run.options.no_drive_given = 0;
    verify_drive(run, argument, line);
    return keep_running;
}

bool is_only_argument(int argument_count, char** arguments, const char* name) {
    return argument_count == 2 && equal_ignoring_case(arguments[1], name);
}

}  // namespace

int read_arguments(run_state& run, int argument_count, char** arguments, verification_line& line) {
    for (int i = 1; i < argument_count; ++i) {
        const int status = read_argument(run, arguments[i], line);
        if (status != keep_running) return status;
    }
    return keep_running;
}

int check_after_arguments(run_state& run, int argument_count, char** arguments, const verification_line& line) {
    if (run.options.drive_failed == 0 && run.options.no_drive_given == 0) {
        text_screen& screen = run.system.screen;
        screen.set_position(line.start);
        screen.write(run_text::all_verified);
        write_spaces(screen, line.start.column + run_text::verifying_label_columns + line.offset);
    }
    print(run.system.out, "\n");

    if (is_only_argument(argument_count, arguments, "-dp"))
        return end_with_lines(run, run_text::only_dp_line, run_text::need_drive_or_envdel_line);
    if (is_only_argument(argument_count, arguments, "-onceaday"))
        return end_with_lines(run, run_text::only_onceaday_line, run_text::need_drive_or_envdel_line);
    if (run.options.drive_failed == 1) return exit_refused;
    return keep_running;
}

}  // namespace voskarin
