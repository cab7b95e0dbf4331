// The records one run works on, shared by the run control and the sweep.
// A run_state is made fresh for each run, so a whole run can be driven
// in-process again and again.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "core/sweep_counts.h"

namespace voskarin {

// Switch flags and drive bookkeeping of a run.
struct run_options {
    uint16_t print_dirs = 0;      // "-dp" seen
    uint16_t env_delete = 0;      // "-envdel" found TMP or TEMP
    uint16_t no_drive_given = 1;  // no drive argument accepted yet
    uint16_t drive_failed = 0;    // a drive failed verification
};

inline constexpr int max_drives = 26;

// Room for a drive root such as "c:" plus the backslash the sweep appends.
inline constexpr int root_capacity = 4;

struct drive_entry {
    char root[root_capacity];  // the argument as typed
    drive_number number;
    // Bytes per cluster: exact where the platform tells them, else
    // sectors per cluster * bytes per sector, low 16 bits.
    uint32_t cluster_size;
};

// The drives named on the command line, in command-line order.
struct drive_table {
    drive_entry entries[max_drives];
    uint16_t count = 0;
};

// TMP or TEMP as found in the environment, and its first three characters.
struct env_directory {
    const char* value = nullptr;  // null when not set
    char env_root[root_capacity] = {};
};

struct env_directories {
    env_directory tmp;
    env_directory temp;
};

// What the platform's entry asks of a run beyond its command line.
struct run_settings {
    // Report what would be deleted, and change nothing: no file removed,
    // no attribute changed, no state file written.
    bool dry_run = false;
};

struct run_state {
    platform system;
    run_options options;
    drive_table drives;
    sweep_counters counters;
    space_totals totals;
    env_directories env;
    run_settings settings;
};

}  // namespace voskarin
