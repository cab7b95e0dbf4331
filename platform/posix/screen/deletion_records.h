// The report's line (or JSON record) of each file deleted, kept until
// standard output has taken it whole. The report is the only record of
// what was deleted: where standard output fails, the error line goes to
// standard error, saying how many follow, and then every line or record
// it did not take, a line it took only in part included, in the report's
// order and form. Only where standard error fails too is one lost.
//
// The failure report is also one of the last steps of an ending signal,
// so it only writes what is kept, with write() alone; a signal lands only
// where nothing here is under way (ending_held).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/posix/process/standard_error.h"
#include "platform/posix/screen/posix_console.h"

namespace voskarin::posix {

class deletion_records {
public:
    deletion_records(const posix_console& out, const standard_error& errors);
    ~deletion_records();
    deletion_records(const deletion_records&) = delete;
    deletion_records& operator=(const deletion_records&) = delete;

    /// The line or record of a file deleted, just written whole to `out`.
    void keep(const char* bytes, size_t count);
    /// Once standard output has failed: the error line and each line or
    /// record it did not take whole, on standard error; only once.
    void report_failure();

private:
    struct record_end {
        uint64_t in_output;  // the bytes taken by standard output with it
        uint64_t in_kept;    // where it ends in kept_, counted from origin_
    };

    void forget_delivered();
    static void report_after_signal();

    const posix_console& out_;
    const bool journal_;
    std::string kept_;     // records, one after the other, the first ones perhaps taken already
    uint64_t origin_ = 0;  // where kept_ starts, counted over every record kept
    uint64_t start_ = 0;   // where the first record not yet taken starts, counted so
    std::deque<record_end> ends_;
    bool reported_ = false;
};

}  // namespace voskarin::posix
