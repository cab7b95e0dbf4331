// The host's own account of a run, kept from the records the core tells
// beside its lines. An ending signal waits while it takes a line or a
// record, so none is cut apart from what it writes. In the text form the report goes to standard output
// as the program writes it, and each warning gets one more line on
// standard error with the system's reason. In the JSON form standard
// output carries one JSON object per line in place of the report text
// (the schema is in the man page), and the program's error lines go to
// standard error. Either way it counts the files not deleted and the
// directories not searched, for --strict.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/posix/drives/drive_map.h"
#include "platform/posix/journal/journal_entries.h"
#include "platform/posix/metrics/run_metrics.h"
#include "platform/posix/process/standard_error.h"
#include "platform/posix/screen/posix_console.h"
#include "platform/posix/texts/json_text.h"

namespace voskarin::posix {

// The report text; JSON Lines in its place; or entries sent to the
// journal in its native protocol in its place.
enum class report_form { text, json, journal };

class report_account final : public console {
public:
    /// `out` is standard output as the run would have it. Reasons are held
    /// until finish when `hold_reasons`, so that they never land inside a
    /// screen drawn on a terminal.
    report_account(console& out, const drive_map& drives, const standard_error& errors, report_form form, bool dry_run,
                   bool hold_reasons);

    /// The host path of a directory text the records name; nothing when
    /// it cannot be told, and the path is then read from the text.
    using host_directory_source = std::function<std::optional<std::string>(const char* directory_text)>;
    void take_host_directories_from(host_directory_source source) { host_directory_of_ = std::move(source); }
    /// Tells standard output which of its lines or records are files
    /// deleted, for when it fails.
    void mark_deletions_in(posix_console& output) { deletions_ = &output; }
    /// Counts what the records tell into `metrics`, by drive.
    void count_into(run_metrics& metrics) { metrics_ = &metrics; }

    void write(const char* bytes, size_t count) override;
    void flush() override { out_.flush(); }
    /// The JSON form draws no help pages, so it waits for no key.
    int read_char() override { return form_ != report_form::text ? end_of_input : out_.read_char(); }
    text_encoding names_read_as() const override { return out_.names_read_as(); }
    void record(const report_record& item) override;

    /// Files not deleted and directories not searched so far.
    uint64_t troubles() const { return troubles_; }
    /// Writes the reasons held and, in the JSON form, the run's last
    /// object with its exit status.
    void finish(int status, int64_t elapsed_milliseconds);

private:
    static bool left_by_design(const report_record& item);
    void note_reason(const report_record& item);
    void write_json(const report_record& item);
    void mark_deletion(const report_record& item);
    void count(const report_record& item);
    void keep_last_line(const char* bytes, size_t count);
    void pass_error_lines(const char* bytes, size_t count);
    std::string last_line() const;
    std::string dos_path_of(const report_record& item) const;
    std::string reason_of(const report_record& item) const;
    std::optional<std::string> host_path_of(const report_record& item, const std::string& dos_path) const;
    std::string host_path_fields(const report_record& item, const std::string& dos_path) const;
    // The journal's entries (report_journal.cpp).
    void send_entry(const report_record& item);

    console& out_;
    const drive_map& drives_;
    host_directory_source host_directory_of_;
    posix_console* deletions_ = nullptr;
    run_metrics* metrics_ = nullptr;
    const standard_error& errors_;
    journal_entries journal_{errors_};
    report_form form_;
    bool dry_run_;
    bool hold_reasons_;
    std::string line_;  // the line being written, or the last one written
    bool line_ended_ = false;
    std::string held_reasons_;
    std::string error_line_;         // the JSON form's line being written
    bool in_error_message_ = false;  // its continuation lines go with it
    line_priority message_priority_ = line_priority::error;
    uint64_t troubles_ = 0;
    int64_t files_deleted_ = 0;
    figure bytes_ = 0;
    figure slack_ = 0;
};

/// A DOS path on a drive: a letter, a colon and a backslash first.
bool is_on_drive(const std::string& dos_path);

}  // namespace voskarin::posix
