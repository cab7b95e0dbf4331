#include "platform/posix/run/report_account.h"

#include <cerrno>
#include <cstring>

#include "core/text.h"
#include "platform/posix/drives/host_paths.h"
#include "platform/posix/process/signal_endings.h"
#include "platform/posix/texts/host_messages.h"
#include "platform/posix/texts/host_text_format.h"
#include "platform/posix/walk/directory_open.h"

namespace voskarin::posix {
namespace {

bool starts_with(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

// The array's length is deduced from the argument, so a list of starts can grow without a count to
// keep in step.
template <size_t count>
bool starts_with_any(const std::string& text, const char* const (&starts)[count]) {
    for (const char* start : starts)
        if (starts_with(text, start)) return true;
    return false;
}

}  // namespace

// The three characters checked here are what lets host_path_fields take the letter and cut the
// first three off.
bool is_on_drive(const std::string& dos_path) {
    return dos_path.size() >= 3 && is_ascii_letter(dos_path[0]) && dos_path[1] == ':' && dos_path[2] == '\\';
}

namespace {

std::string figure_field(const char* key, uint64_t value) {
    return formatted(",\"%s\":%llu", key, (unsigned long long)value);
}

std::string text_or_null(const char* key, const char* text) {
    return text != nullptr ? "," + json_name_field(key, text) : formatted(",\"%s\":null", key);
}

}  // namespace

report_account::report_account(console& out, const drive_map& drives, const standard_error& errors, report_form form,
                               bool dry_run, bool hold_reasons)
    : out_(out), drives_(drives), errors_(errors), form_(form), dry_run_(dry_run), hold_reasons_(hold_reasons) {}

void report_account::write(const char* bytes, size_t count) {
    const ending_held whole;
    if (form_ == report_form::text) {
        out_.write(bytes, count);
        return;
    }
    keep_last_line(bytes, count);
    pass_error_lines(bytes, count);
}

// Only the line being written, or the last one once it ended: a warning's
// record carries the line written just before it.
void report_account::keep_last_line(const char* bytes, size_t count) {
    if (count == 0) return;
    if (line_ended_) line_.clear();
    const void* last_break = count > 1 ? memrchr(bytes, '\n', count - 1) : nullptr;
    const size_t from = last_break == nullptr ? 0 : size_t(static_cast<const char*>(last_break) - bytes) + 1;
    if (from > 0) line_.clear();
    line_.append(bytes + from, count - from);
    line_ended_ = bytes[count - 1] == '\n';
}

// The JSON form keeps standard output for its objects: the program's
// error and notice lines, with the lines that continue them, go to
// standard error, and the rest of the report text is left out.
void report_account::pass_error_lines(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // A line may arrive over several writes, so it is gathered here and judged at its newline.
        error_line_ += bytes[i];
        if (bytes[i] != '\n') continue;
        if (starts_with_any(error_line_, host_text::error_line_starts)) {
            in_error_message_ = true;
            message_priority_ = line_priority::error;
        } else if (starts_with_any(error_line_, host_text::notice_line_starts)) {
            in_error_message_ = true;
            message_priority_ = line_priority::notice;
        } else if (!starts_with(error_line_, " ")) {
            // A line that begins with a space leaves the state alone: it continues the message
            // before it and takes the same priority.
            in_error_message_ = false;
        }
        if (in_error_message_ && error_line_ != "\n") errors_.write(message_priority_, error_line_);
        error_line_.clear();
    }
}

// The last line written before the record, without its line break.
std::string report_account::last_line() const { return line_ended_ ? line_.substr(0, line_.size() - 1) : line_; }

std::string report_account::dos_path_of(const report_record& item) const {
    std::string path = item.directory != nullptr ? item.directory : "";
    if (item.name == nullptr) return path;
    // At the root the directory brings its own backslash: "C:\" and "A.TMP" give "C:\A.TMP".
    if (!item.at_root) path += '\\';
    return path + item.name;
}

// The host path of the directory the record names, with its entry: the
// platform's own where it tells it, else read from the DOS path on a
// mapped drive (the drive's root with every link resolved, then the names
// below it).
std::optional<std::string> report_account::host_path_of(const report_record& item, const std::string& dos_path) const {
    std::optional<std::string> directory;
    if (item.host_directory != nullptr)
        directory = item.host_directory;
    else if (item.directory != nullptr && host_directory_of_)
        directory = host_directory_of_(item.directory);
    if (directory) return item.name != nullptr ? host_path_below(*directory, item.name) : *directory;
    const host_drive* drive = is_on_drive(dos_path) ? drives_.drive(drive_of_letter(dos_path[0])) : nullptr;
    if (drive == nullptr) return std::nullopt;
    std::string path = drive->real_root;
    std::string below = dos_path.substr(3);
    for (char& c : below)
        if (c == '\\') c = '/';
    if (!below.empty()) path += (path.empty() || path.back() != '/' ? "/" : "") + below;
    return path;
}

std::string report_account::host_path_fields(const report_record& item, const std::string& dos_path) const {
    const std::optional<std::string> path = host_path_of(item, dos_path);
    return path ? "," + json_name_field("path", *path) : ",\"path\":null";
}

// The system's text for its code; a start that names no drive and
// directory, and a refusal of the program's own, have texts of their own.
std::string report_account::reason_of(const report_record& item) const {
    if (item.reason == reason_moved_out) return host_text::reason_moved_out;
    if (item.reason == EXDEV) return host_text::reason_other_filesystem;
    if (item.reason != 0 && !is_own_reason(item.reason)) return std::strerror(item.reason);
    if (item.directory != nullptr && !is_on_drive(item.directory)) return host_text::reason_no_drive_path;
    return host_text::reason_unknown;
}

void report_account::record(const report_record& item) {
    const ending_held whole;
    switch (item.kind) {
        case report_record::file_deleted:
            ++files_deleted_;
            break;
        case report_record::file_not_deleted:
        case report_record::directory_not_searched:
            if (!left_by_design(item)) ++troubles_;
            if (form_ == report_form::text) note_reason(item);
            break;
        case report_record::space_reported:
            bytes_ = item.size;
            slack_ = item.slack;
            break;
        default:
            break;
    }
    if (form_ == report_form::json) write_json(item);
    if (form_ == report_form::journal) send_entry(item);
    mark_deletion(item);
    count(item);
}

// Each record counts for the drive its DOS path names.
void report_account::count(const report_record& item) {
    if (metrics_ == nullptr) return;
    const std::string dos_path = dos_path_of(item);
    const char letter = item.kind == report_record::drive_counted ? item.drive
                        : is_on_drive(dos_path)                   ? fold_to_upper(dos_path[0])
                                                                  : '?';
    const std::string scope = label_pairs({{"drive", std::string(1, letter)}});
    switch (item.kind) {
        case report_record::file_deleted:
            metrics_->file_deleted(scope, uint64_t(item.size), uint64_t(item.slack));
            break;
        case report_record::file_not_deleted:
            metrics_->file_left(scope, reason_of(item));
            break;
        case report_record::directory_not_searched:
            metrics_->directory_left(scope, reason_of(item));
            break;
        case report_record::drive_counted:
        case report_record::env_directory_counted:
            metrics_->directories_searched(scope, int64_t(item.dirs_searched));
            break;
        default:
            break;
    }
}

// The line or JSON record just written is a file deleted's, for standard
// output that fails; a dry run deletes nothing.
void report_account::mark_deletion(const report_record& item) {
    if (deletions_ != nullptr && !dry_run_ && form_ != report_form::journal && item.kind == report_record::file_deleted)
        deletions_->mark_deletion();
}

// Another filesystem or mount is never entered, as find -xdev enters
// none: a directory left so is told, and is no trouble.
bool report_account::left_by_design(const report_record& item) {
    return item.kind == report_record::directory_not_searched && item.reason == EXDEV;
}

void report_account::note_reason(const report_record& item) {
    const std::string about = item.directory != nullptr ? dos_path_of(item) : host_text::unknown_directory;
    const std::string line = formatted(host_text::warning_reason, shown_as_on_standard_output(about.c_str()).c_str(),
                                       reason_of(item).c_str());
    // Held reasons wait for finish, so they do not break into a screen shown on a terminal.
    if (hold_reasons_)
        held_reasons_ += line;
    else
        errors_.write(line_priority::warning, line);
}

void report_account::write_json(const report_record& item) {
    const std::string dos_path = dos_path_of(item);
    std::string object;
    switch (item.kind) {
        case report_record::file_deleted:
            object = formatted("{\"type\":\"file\",\"dry_run\":%s,", dry_run_ ? "true" : "false") +
                     json_name_field("dos_path", dos_path) + host_path_fields(item, dos_path) +
                     figure_field("bytes", uint64_t(item.size)) + figure_field("slack", uint64_t(item.slack));
            break;
        case report_record::file_not_deleted:
        case report_record::directory_not_searched:
            object = formatted("{\"type\":\"warning\",\"about\":\"%s\"",
                               item.kind == report_record::file_not_deleted ? "file" : "directory") +
                     text_or_null("dos_path", item.directory != nullptr ? dos_path.c_str() : nullptr) +
                     host_path_fields(item, dos_path) + "," + json_name_field("reason", reason_of(item)) +
                     json_number_field("errno", is_own_reason(item.reason) ? 0 : item.reason) + "," +
                     json_name_field("text", last_line());
            break;
        case report_record::directory_listed:
            object =
                "{\"type\":\"directory\"," + json_name_field("dos_path", dos_path) + host_path_fields(item, dos_path);
            break;
        case report_record::drive_counted:
            object = formatted("{\"type\":\"drive\",\"drive\":\"%c\"", item.drive) +
                     json_number_field("dirs_searched", item.dirs_searched) +
                     json_number_field("files_deleted", item.files_deleted);
            break;
        case report_record::env_directory_counted:
            object = "{\"type\":\"env_directory\"," + json_name_field("variable", item.name) + "," +
                     json_name_field("value", item.directory) + json_number_field("dirs_searched", item.dirs_searched) +
                     json_number_field("files_deleted", item.files_deleted);
            break;
        case report_record::space_reported:
            return;
    }
    object += "}\n";
    out_.write(object.data(), object.size());
}

void report_account::finish(int status, int64_t elapsed_milliseconds) {
    errors_.write(line_priority::warning, held_reasons_);
    held_reasons_.clear();
    const run_totals totals{dry_run_,         files_deleted_,       troubles_, uint64_t(bytes_),
                            uint64_t(slack_), elapsed_milliseconds, status};
    if (form_ == report_form::journal) journal_.send_summary(totals);
    if (form_ != report_form::json) return;
    const std::string object = json_summary(totals);
    out_.write(object.data(), object.size());
    out_.flush();
}

}  // namespace voskarin::posix
