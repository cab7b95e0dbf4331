/*
 * Carries one run through its stages: start-up checks, reading and checking the arguments, then
 * the sweeps, the report and the return to the starting place. The stages share one run_state,
 * which argument reading fills with drives and options and the sweeps with counters. A stage
 * before the sweeps returns keep_running to pass control on; any other value becomes the exit
 * status, so no sweep starts after a refused command line.
 */
#include "app/run.h"

#include "core/print.h"
#include "core/text.h"
#include "sweep/env_sweep.h"
#include "sweep/run_report.h"
#include "sweep/sweep_messages.h"
#include "sweep/tree_sweep.h"
#include "app/command_line.h"
#include "app/exit_status.h"
#include "app/help.h"
#include "app/run_messages.h"
#include "app/windows_check.h"

namespace voskarin {
namespace {

// The check compares the whole count, name included: 30 passes, while 31, meaning 30 real
// arguments, is refused.
inline constexpr int max_argument_count = 30;  // the program's name and 29 arguments

// Help, title, Windows and the argument count, in this order.
int start_up(run_state& run, int argument_count, char** arguments) {
    if (show_help_if_asked(run, argument_count, arguments)) return exit_success;
    if (run.settings.dry_run) print(run.system.out, run_text::dry_run_notice);
    show_title(run);
    if (windows_is_running(run)) {
        print(run.system.out, run_text::windows_running);
        return exit_refused;
    }
    if (argument_count > max_argument_count) {
        write_line(run.system.out, run_text::too_many_arguments_line);
        write_line(run.system.out, run_text::exiting_program_line);
        return exit_refused;
    }
    return keep_running;
}

// The drive's two counts, as lines and as their record.
void report_drive_counts(run_state& run, char letter) {
    const sweep_counters& counters = run.counters;
    print(run.system.out, run_text::dirs_searched, letter, counters.dirs_searched);
    print(run.system.out, run.settings.dry_run ? sweep_text::tmp_files_would_be_deleted : run_text::tmp_files_deleted,
          counters.files_deleted);
    report_record item{report_record::drive_counted};
    item.drive = letter;
    item.dirs_searched = counters.dirs_searched;
    item.files_deleted = counters.files_deleted;
    run.system.out.record(item);
}

// Sweeps the drives in the order given. The disk is selected first because the path "\" carries no
// drive letter and so means the root of the current drive. The counters are cleared only after the
// report has read them, so one drive's figures do not run into the next.
void sweep_drives(run_state& run) {
    for (uint16_t i = 0; i < run.drives.count; ++i) {
        drive_entry& entry = run.drives.entries[i];
        run.system.dos.select_disk(entry.number);
        sweep_directory_tree(run, "\\", "*.TMP", entry.root, entry.cluster_size);
        // verify_drive copies the root before it folds the argument, so "c:" is still in lower
        // case here.
        report_drive_counts(run, fold_to_upper(entry.root[0]));
        run.counters = sweep_counters{};
    }
}

// Puts the starting drive and directory back; the result is the exit
// status.
int restore_start(run_state& run, drive_number saved_drive, char* saved_directory) {
    dos_services& dos = run.system.dos;
    dos.select_disk(saved_drive);
    // A null directory skips the change and counts as not restored, which gives status 255 even
    // after a completed sweep. The text is released only after this use.
    const bool restored = saved_directory != nullptr && dos.change_directory(saved_directory);
    if (saved_directory != nullptr) dos.release_text(saved_directory);
    return restored ? exit_success : exit_not_restored;
}

int work_phase(run_state& run) {
    dos_services& dos = run.system.dos;
    const uint32_t start_time = dos.calendar_time();
    if (run.options.no_drive_given == 1)
        write_line(run.system.out, "");
    else
        write_line(run.system.out, run_text::looking_for_tmp_line);

    // Both are read before sweep_drives selects other disks, which would otherwise hide where the
    // run started.
    char* saved_directory = dos.get_current_directory();
    const drive_number saved_drive = dos.get_default_drive();

    sweep_drives(run);
    if (run.options.env_delete == 1) sweep_env_directories(run);
    print_run_report(run, start_time);
    return restore_start(run, saved_drive, saved_directory);
}

int run_program(run_state& run, int argument_count, char** arguments) {
    int status = start_up(run, argument_count, arguments);
    if (status != keep_running) return status;
    verification_line line;
    status = read_arguments(run, argument_count, arguments, line);
    if (status != keep_running) return status;
    status = check_after_arguments(run, argument_count, arguments, line);
    if (status != keep_running) return status;
    return work_phase(run);
}

}  // namespace

int run_voskarin(platform system, run_settings settings, int argument_count, char** arguments) {
    run_state run{system, {}, {}, {}, {}, {}, settings};
    const int status = run_program(run, argument_count, arguments);
    // Placed here, the flush covers each return of run_program, refusals included.
    system.out.flush();
    return status;
}

}  // namespace voskarin
