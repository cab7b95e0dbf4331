#include "platform/posix/process/standard_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "platform/posix/process/write_all.h"

namespace voskarin::posix {

bool journal_takes_standard_error(const char* journal_stream) { return journal_takes(journal_stream, STDERR_FILENO); }

bool journal_takes(const char* journal_stream, int fd) {
    if (journal_stream == nullptr) return false;
    uintmax_t device = 0;
    uintmax_t inode = 0;
    char after = '\0';
    if (std::sscanf(journal_stream, "%ju:%ju%c", &device, &inode, &after) != 2) return false;
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
    return uintmax_t(status.st_dev) == device && uintmax_t(status.st_ino) == inode;
}

std::string with_priority(line_priority priority, const std::string& text, bool journal) {
    if (!journal) return text;
    const std::string prefix = "<" + std::to_string(int(priority)) + ">";
    std::string lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The end takes in the newline, so a last line without one gets its prefix but no newline.
        end = end == std::string::npos ? text.size() : end + 1;
        lines += prefix;
        lines.append(text, start, end - start);
        start = end;
    }
    return lines;
}

void standard_error::write(line_priority priority, const std::string& text) const {
    const std::string lines = with_priority(priority, text, journal_);
    write_all(STDERR_FILENO, lines.data(), lines.size());
}

}  // namespace voskarin::posix
