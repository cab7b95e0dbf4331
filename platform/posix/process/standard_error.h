// Standard error as an administrator reads it. When the journal takes it
// (JOURNAL_STREAM names its device and inode), every line starts with its
// syslog priority, "<3>" for an error, "<4>" for a warning and "<5>" for a
// hint, as the journal reads them; elsewhere the lines are as they are.
#pragma once

#include <string>

namespace voskarin::posix {

enum class line_priority { error = 3, warning = 4, notice = 5, info = 6 };

/// JOURNAL_STREAM's value ("device:inode") names the file that standard
/// error is open on.
bool journal_takes_standard_error(const char* journal_stream);
/// Whether JOURNAL_STREAM ("device:inode") names the descriptor `fd`.
bool journal_takes(const char* journal_stream, int fd);

/// The lines of `text`, each with its priority in front when `journal`.
std::string with_priority(line_priority priority, const std::string& text, bool journal);

class standard_error {
public:
    explicit standard_error(bool journal) : journal_(journal) {}

    /// Writes whole lines, each with its priority when the journal reads
    /// them.
    void write(line_priority priority, const std::string& text) const;
    /// Whether the journal reads standard error.
    bool journal() const { return journal_; }

private:
    bool journal_;
};

}  // namespace voskarin::posix
