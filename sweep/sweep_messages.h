// The texts the sweeps write, exactly as they are written out.
#pragma once

namespace voskarin::sweep_text {

inline constexpr const char deleted_at_root[] = "%s%s was deleted...\n";
inline constexpr const char deleted_below_root[] = "%s\\%s was deleted...\n";
inline constexpr const char not_deleted_at_root[] = "WARNING... %s%s Could *NOT* Be Deleted...\n";
inline constexpr const char not_deleted_below_root[] = "WARNING... %s\\%s Could *NOT* Be Deleted...\n";
// A dry run's form of the two above.
inline constexpr const char would_be_deleted_at_root[] = "%s%s would be deleted...\n";
inline constexpr const char would_be_deleted_below_root[] = "%s\\%s would be deleted...\n";
// A dry run's counts and figures, in place of those of a run that deletes.
inline constexpr const char tmp_files_would_be_deleted[] = "Number of .TMP files that would be deleted: %ld\n\n";
inline constexpr const char env_files_would_be_deleted[] = "Number of *.* files that would be deleted: %ld\n\n";
inline constexpr const char directory_listed[] = "%s\n";

// A directory the sweep found but could not enter or read.
inline constexpr const char not_searched_at_root[] = "WARNING... %s%s Could *NOT* Be Searched...\n";
inline constexpr const char not_searched_below_root[] = "WARNING... %s\\%s Could *NOT* Be Searched...\n";
// The way back to a directory after one of its subdirectories is gone, so
// the rest of that directory is left alone; or the rest of a directory's
// entries could not be read.
inline constexpr const char not_searched_further[] = "WARNING... %s Could *NOT* Be Searched Any Further...\n";
inline constexpr const char directory_not_searched[] = "WARNING... %s Could *NOT* Be Searched...\n";
// The current directory could not be read back at all.
inline constexpr const char directory_unknown[] = "WARNING... A Directory Could *NOT* Be Searched...\n";
// The directory a sweep starts from could not be entered.
inline constexpr const char start_not_entered[] =
    "VOSKARIN Msg: %s could not be entered... nothing was deleted there...\n";

}  // namespace voskarin::sweep_text
