// What a line of the report stands for, told to the console beside the
// text it has just written, for a platform that keeps an account of a run
// of its own (a host's JSON lines, the reasons of its warnings).
#pragma once

#include <cstdint>

#include "figure_width.h"

namespace voskarin {

struct report_record {
    enum kind_type : uint8_t {
        file_deleted,            // or, in a dry run, one that would be
        file_not_deleted,        // refused, or gone before its deletion
        directory_listed,        // with -dp
        directory_not_searched,  // found, or named, and not searched
        drive_counted,           // a drive's two counts
        env_directory_counted,   // TMP's or TEMP's files deleted
        space_reported,          // the run's totals, before its elapsed time
    } kind;
    // The directory text (C:\WORK), TMP's or TEMP's value, or null.
    const char* directory = nullptr;
    // The directory's own path on a host, where the platform knows it (a
    // name there may hold a backslash, which the text reads as a
    // separator); null elsewhere.
    const char* host_directory = nullptr;
    // The entry's name in the directory, the variable (TMP or TEMP), or null.
    const char* name = nullptr;
    bool at_root = false;  // the name follows the directory with no separator
    figure size = 0;       // a file's bytes, or the run's
    figure slack = 0;      // a file's slack, or the run's
    signed_figure dirs_searched = 0;
    signed_figure files_deleted = 0;
    char drive = 0;  // the drive counted, A to Z
    // The platform's own code of why it failed (errno on a host), 0 when
    // it has none.
    int reason = 0;
};

}  // namespace voskarin
