// The texts of the run control, exactly as they are written out. Those
// named *_line are written as lines: one more line break follows them.
#pragma once

namespace voskarin::run_text {

// The first line of a dry run.
inline constexpr const char dry_run_notice[] = "VOSKARIN Msg: This is a dry run... nothing will be deleted...\n";

inline constexpr const char windows_running[] = "\nWindows Was Found To Be Running... Exiting Program...\n";

inline constexpr const char too_many_arguments_line[] =
    "\nVOSKARIN Error: More than 29 arguments were passed to VOSKARIN...\n";
inline constexpr const char too_many_drives_line[] =
    "\nVOSKARIN Error: More than 26 drive letters were passed to VOSKARIN...\n";
inline constexpr const char exiting_program_line[] = "       Exiting program...";

inline constexpr const char need_letter_line[] =
    "\nVOSKARIN Error: You need to specify an alphabetic drive letter from A thru Z...";
inline constexpr const char need_colon_line[] =
    "\nVOSKARIN Error: You need to specify a ':' after a drive letter(s)...";
inline constexpr const char drive_usage_line[] = "                Use only a A: B: C: D: E:  etc....";

inline constexpr const char verifying_label[] = "Verifying disk drive(s) ==>";
inline constexpr int verifying_label_columns = 28;  // the label and the column after it
inline constexpr int drive_columns = 3;             // a drive argument and the column after it
inline constexpr const char all_verified[] = "All Drive(s) Specified Have Been Verified...";
inline constexpr const char drive_not_accessible[] = "\nVOSKARIN Error: This drive is not accessible ==> %s\n";
inline constexpr const char check_drive_line[] = "                Check this drive letter on your command line...\n\n";

inline constexpr const char only_dp_line[] = "\nVOSKARIN Error: The only command line argument given was -DP...";
inline constexpr const char only_onceaday_line[] =
    "\nVOSKARIN Error: The only command line argument given was -ONCEADAY...";
inline constexpr const char need_drive_or_envdel_line[] =
    "                You need to specify a drive letter and/or -ENVDEL also";

inline constexpr const char looking_for_tmp_line[] = "\nLooking for *.TMP files to delete...\n";
inline constexpr const char dirs_searched[] = "Number of dirs searched on drive %c: %ld\n";
inline constexpr const char tmp_files_deleted[] = "Number of .TMP files deleted: %ld\n\n";

}  // namespace voskarin::run_text
