// Hints on standard error: what to set when a drive the run needs has no
// usable root. Standard output stays exactly what the program writes
// there; each cause gets one line, once in a run. The lines are held
// until the run has ended, so that they never land inside the text the
// screen and standard output lay out on a terminal.
#pragma once

#include <bitset>
#include <string>

#include "platform/dos_services.h"
#include "platform/posix/drives/drive_map.h"
#include "platform/posix/process/standard_error.h"

namespace voskarin::posix {

class host_hints {
public:
    explicit host_hints(const drive_map& drives) : drives_(drives) {}

    /// A drive the run asked for did not answer.
    void drive_not_usable(drive_number drive);
    /// The file at `path` on `drive` could not be created.
    void file_not_created(const char* path, drive_number drive);
    /// Writes the hints held, once the run has ended.
    void write_out(const standard_error& errors);

private:
    void give_once(size_t cause, const std::string& line);
    std::string why_not_usable(drive_number drive) const;

    const drive_map& drives_;
    // One bit per drive letter, one for "no drive at all", one per letter
    // for a file that could not be created on it.
    std::bitset<27 + 1 + 27> given_;
    std::string held_;
};

}  // namespace voskarin::posix
