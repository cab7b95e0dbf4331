#include "app/once_a_day.h"

#include <cstdint>

#include "core/print.h"
#include "build_settings.h"
#include "app/exit_status.h"

namespace voskarin {
namespace {

inline constexpr const char state_file_path[] = "C:\\VOSKARIN.DAT";
inline constexpr int32_t seconds_per_day = 86400;
inline constexpr int error_cannot_create = 103;
inline constexpr int error_cannot_open = 104;
inline constexpr int error_cannot_rewrite = 105;

inline constexpr const char state_file_error_line[] =
    "\nVOSKARIN Error: %d -- Please report this error to author Pellworth at:\n";
inline constexpr const char first_contact_line[] = "                       %s  OR\n\n";
inline constexpr const char second_contact_line[] = "                       %s\n\n";
inline constexpr const char already_ran[] =
    "\nVOSKARIN Msg: Voskarin has run once within 24 hrs already... exiting...\n";
inline constexpr const char time_until_next_run[] =
    "              %2ld hour(s) %2ld min(s) %2ld sec(s) until next run...\n";

// Time left until the next run may go ahead; hours are reduced modulo 24.
struct time_left {
    uint32_t hours = 0;
    uint32_t minutes = 0;
    uint32_t seconds = 0;
};

enum class gate_answer {
    go_ahead,           // a new stamp has just been written (none in a dry run)
    not_due,            // the time left is set; the file is unchanged
    state_file_failed,  // the state-file error has been written
};

gate_answer report_state_file_error(run_state& run, int code) {
    print(run.system.out, state_file_error_line, code);
    print(run.system.out, first_contact_line, build_settings::first_contact);
    print(run.system.out, second_contact_line, build_settings::second_contact);
    return gate_answer::state_file_failed;
}

// Creates (or truncates) the state file and writes the time of writing,
// least significant byte first. A dry run stamps nothing. What the write
// reports is not looked at: a short write leaves a stamp whose missing
// high-order bytes read as 0, a time long past, so at worst the next run
// is let through early; this run goes ahead either way.
bool write_stamp(run_state& run) {
    if (run.settings.dry_run) return true;
    dos_services& dos = run.system.dos;
    const file_handle file = dos.create_file(state_file_path);
    if (file < 0) return false;
    const uint32_t now = dos.calendar_time();
    const uint8_t stamp[4] = {uint8_t(now), uint8_t(now >> 8), uint8_t(now >> 16), uint8_t(now >> 24)};
    dos.write_file(file, stamp, sizeof(stamp));
    dos.close_file(file);
    return true;
}

// Missing high-order bytes of a short file read as 0.
bool read_stamp(dos_services& dos, uint32_t& stamp) {
    const file_handle file = dos.open_file(state_file_path);
    if (file < 0) return false;
    uint8_t bytes[4] = {0, 0, 0, 0};
    dos.read_file(file, bytes, sizeof(bytes));
    dos.close_file(file);
    stamp = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

time_left time_left_after(int32_t elapsed) {
    const uint32_t remaining = uint32_t(seconds_per_day) - uint32_t(elapsed);
    return time_left{(remaining / 3600) % 24, (remaining / 60) % 60, remaining % 60};
}

// Notes the hundredths at the start (above 90 counts as 90, so a coarse
// clock cannot step past it), waits for two changes of the seconds, then
// for the hundredths to reach the noted value.
void pause_two_seconds(dos_services& dos) {
    clock_reading reading = dos.get_time();
    const uint8_t noted = reading.hundredths > 90 ? 90 : reading.hundredths;
    for (int changes = 0; changes < 2;) {
        dos.idle();
        const clock_reading next = dos.get_time();
        if (next.seconds != reading.seconds) ++changes;
        reading = next;
    }
    while (reading.hundredths < noted) {
        dos.idle();
        reading = dos.get_time();
    }
}

int end_not_due(run_state& run, const time_left& left) {
    print(run.system.out, already_ran);
    print(run.system.out, time_until_next_run, left.hours, left.minutes, left.seconds);
    run.system.out.flush();
    pause_two_seconds(run.system.dos);
    return exit_not_due;
}

gate_answer check_once_a_day(run_state& run, time_left& left) {
    dos_services& dos = run.system.dos;
    if (!dos.path_exists(state_file_path)) {
        if (!write_stamp(run)) return report_state_file_error(run, error_cannot_create);
        return gate_answer::go_ahead;
    }
    const uint32_t now = dos.calendar_time();
    uint32_t stored = 0;
    if (!read_stamp(dos, stored)) return report_state_file_error(run, error_cannot_open);
    // A stamp later than now (the clock set back) gives a negative elapsed.
    const int32_t elapsed = int32_t(now - stored);
    left = time_left_after(elapsed);
    if (elapsed < seconds_per_day) return gate_answer::not_due;
    if (!write_stamp(run)) return report_state_file_error(run, error_cannot_rewrite);
    return gate_answer::go_ahead;
}

}  // namespace

int pass_once_a_day_gate(run_state& run) {
    time_left left;
    switch (check_once_a_day(run, left)) {
        case gate_answer::go_ahead:
            return keep_running;
        case gate_answer::not_due:
            return end_not_due(run, left);
        case gate_answer::state_file_failed:
            break;
    }
    return exit_not_due;
}

}  // namespace voskarin
