// JSON strings of names that may not be valid UTF-8, for the --json
// records.
#pragma once

#include <cstdint>
#include <string>

namespace voskarin::posix {

/// The JSON string of `bytes`; a byte that is not part of valid UTF-8
/// reads as U+FFFD. `valid` tells whether none did.
std::string json_string(const std::string& bytes, bool& valid);

/// `"key":"text"`, and `,"key_base64":"..."` with the exact bytes when
/// they are not valid UTF-8.
std::string json_name_field(const char* key, const std::string& bytes);

std::string base64_of(const std::string& bytes);

/// `,"key":value`.
std::string json_number_field(const char* key, int64_t value);

// The run's totals, as its summary tells them (the JSON form's last
// object, the journal's last entry).
struct run_totals {
    bool dry_run = false;
    int64_t files_deleted = 0;
    uint64_t troubles = 0;
    uint64_t bytes = 0;
    uint64_t slack = 0;
    int64_t elapsed_milliseconds = 0;
    int status = 0;
};

/// The JSON form's summary object, with its line break.
std::string json_summary(const run_totals& totals);

}  // namespace voskarin::posix
