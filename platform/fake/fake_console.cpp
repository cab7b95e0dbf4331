/*
 * Keeps standard output in one string, copies it to a screen when one is mirrored, and answers
 * reads of standard input from a queue of prepared texts. A report record becomes one trace line
 * that quotes the latest output line, so it has to be recorded after that line is written. Input
 * reaches the queue through take_read, which gets the console itself as its source.
 */
#include "platform/fake/fake_console.h"

#include <cstring>

namespace voskarin {

void fake_console::write(const char* bytes, size_t count) {
    output_.append(bytes, count);
    if (mirror_ != nullptr) mirror_->teletype(bytes, count);
}

namespace {

// Indexed by the record's kind, so the order here has to follow the enumerators.
const char* const kind_names[] = {"file_deleted",           "file_not_deleted", "directory_listed",
                                  "directory_not_searched", "drive_counted",    "env_directory_counted",
                                  "space_reported"};

// The line the record stands for: the last one written.
std::string last_line_of(std::string output) {
    while (!output.empty() && output.back() == '\n') output.pop_back();
    const size_t start = output.rfind('\n');
    return start == std::string::npos ? output : output.substr(start + 1);
}

}  // namespace

void fake_console::record(const report_record& item) {
    std::string trace = std::string(kind_names[item.kind]) + " after \"" + last_line_of(output_) + "\":";
    if (item.directory != nullptr) trace += std::string(" directory ") + item.directory;
    if (item.name != nullptr) trace += std::string(" name ") + item.name + (item.at_root ? " at root" : "");
    // Size and slack appear together as soon as either is not 0.
    if (item.size != 0 || item.slack != 0)
        trace += " size " + std::to_string(item.size) + " slack " + std::to_string(item.slack);
    if (item.drive != 0) trace += std::string(" drive ") + item.drive;
    if (item.kind == report_record::drive_counted || item.kind == report_record::env_directory_counted)
        trace += " counts " + std::to_string(item.dirs_searched) + " " + std::to_string(item.files_deleted);
    if (item.reason != 0) trace += " reason " + std::to_string(item.reason);
    records_.push_back(trace);
}

int fake_console::take_read(void* source, char* buffer, size_t capacity) {
    auto& self = *static_cast<fake_console*>(source);
    ++self.reads_;
    // Reading 0 bytes is the end of input; the attempt has already been counted in reads_.
    if (self.pending_reads_.empty()) return 0;
    std::string read = self.pending_reads_.front();
    self.pending_reads_.pop_front();
    if (read.size() > capacity) read.resize(capacity);
    std::memcpy(buffer, read.data(), read.size());
    return int(read.size());
}

}  // namespace voskarin
