/*
 * Collects hints about drives that cannot be used and files that cannot be created on them, each
 * cause at most once, and holds the lines until write_out sends them together. The cause numbers
 * index one set of flags: 1 to 26 for the drives, 27 for no drive mapped, 28 to 53 for files by
 * drive.
 */
#include "platform/posix/dos_services/host_hints.h"

#include "platform/posix/texts/host_messages.h"
#include "platform/posix/texts/host_text_format.h"

namespace voskarin::posix {
namespace {

inline constexpr size_t no_drive_cause = 27;
inline constexpr size_t file_cause = 28;

// Drives count from 1, so 3 gives 'C'; callers check the range 1 to 26 first.
char letter_of(drive_number drive) { return char('A' + drive - 1); }

}  // namespace

void host_hints::give_once(size_t cause, const std::string& line) {
    if (given_.test(cause)) return;
    given_.set(cause);
    held_ += line;
}

void host_hints::write_out(const standard_error& errors) {
    errors.write(line_priority::notice, held_);
    // Only the text is dropped. The flags in given_ stay set, so a cause already written is not
    // repeated by a later call.
    held_.clear();
}

std::string host_hints::why_not_usable(drive_number drive) const {
    const char letter = letter_of(drive);
    const char* value = drives_.configured_value(drive).c_str();
    switch (drives_.problem_of(drive)) {
        case drive_problem::unset:
            return formatted_as_shown(host_text::hint_variable_unset, letter);
        case drive_problem::empty:
            return formatted_as_shown(host_text::hint_variable_empty, letter);
        case drive_problem::relative:
            return formatted_as_shown(host_text::hint_value_relative, letter, value);
        case drive_problem::missing:
            return formatted_as_shown(host_text::hint_value_missing, letter, value);
        case drive_problem::not_directory:
            return formatted_as_shown(host_text::hint_value_not_directory, letter, value);
        case drive_problem::unreadable:
        case drive_problem::none:
            break;
    }
    // Reached for an unreadable directory, and also when no problem is recorded.
    return formatted_as_shown(host_text::hint_value_unreadable, letter, value);
}

// With no drive mapped at all, one line says how to map one, in place of
// a line for each letter that is simply not set.
void host_hints::drive_not_usable(drive_number drive) {
    if (drive < 1 || drive > 26) return;
    // A drive whose variable is set but wrong still gets its own line, even with nothing mapped.
    if (!drives_.any_mapped() && drives_.problem_of(drive) == drive_problem::unset) {
        give_once(no_drive_cause, host_text::hint_no_drive_mapped);
        return;
    }
    give_once(drive, formatted_as_shown(host_text::hint_drive, letter_of(drive), why_not_usable(drive).c_str()));
}

void host_hints::file_not_created(const char* path, drive_number drive) {
    if (drive < 1 || drive > 26 || drives_.drive(drive) != nullptr) return;
    // Drive 3 gives 28 + 3 - 1 = 30, apart from its own cause 3, so both hints can appear for one
    // drive. A second file on that drive adds nothing.
    give_once(file_cause + drive - 1, formatted_as_shown(host_text::hint_file_without_drive, path, letter_of(drive),
                                                         why_not_usable(drive).c_str()));
}

}  // namespace voskarin::posix
