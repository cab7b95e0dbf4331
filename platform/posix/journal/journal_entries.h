// The run told to the journal in its native protocol, one entry per event
// (a file deleted or left, a directory left or listed, a drive's or a
// rule's counts, the run's summary), each with a readable MESSAGE, its
// PRIORITY, a MESSAGE_ID that names its kind for good, and fields of its
// own. A value that is not valid UTF-8 goes as it is, as the protocol
// takes any bytes. An entry the journal does not take is written on
// standard error instead, with its priority, so that none is lost.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/posix/process/standard_error.h"
#include "platform/posix/texts/json_text.h"

namespace voskarin::posix {

enum class journal_event {
    file_deleted,
    file_left,
    directory_left,
    directory_listed,
    directory_removed,
    scope_counted,
    run_summary
};

// A field's name (VOSKARIN_PATH) and its value.
using journal_field = std::pair<const char*, std::string>;

class journal_entries {
public:
    explicit journal_entries(const standard_error& errors) : errors_(errors) {}

    void send(journal_event event, line_priority priority, const std::string& message,
              const std::vector<journal_field>& fields) const;
    /// The run's last entry: an error where the run failed.
    void send_summary(const run_totals& totals) const;

private:
    const standard_error& errors_;
};

/// The stable MESSAGE_ID of an event's entries.
const char* message_id_of(journal_event event);

}  // namespace voskarin::posix
