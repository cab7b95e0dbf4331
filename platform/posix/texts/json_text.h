// JSON strings of names that may not be valid UTF-8, for the --json
// records.
#pragma once

#include <string>

namespace voskarin::posix {

/// The JSON string of `bytes`; a byte that is not part of valid UTF-8
/// reads as U+FFFD. `valid` tells whether none did.
std::string json_string(const std::string& bytes, bool& valid);

/// `"key":"text"`, and `,"key_base64":"..."` with the exact bytes when
/// they are not valid UTF-8.
std::string json_name_field(const char* key, const std::string& bytes);

std::string base64_of(const std::string& bytes);

}  // namespace voskarin::posix
