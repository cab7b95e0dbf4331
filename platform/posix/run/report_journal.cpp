// The account's journal form: each record sent as an entry of its own in
// the journal's native protocol, with the host path as the message names
// it and the DOS path beside it, and the run's summary at its end.
#include <string>
#include <vector>

#include "platform/posix/run/report_account.h"
#include "platform/posix/texts/host_text_format.h"
#include "platform/posix/walk/directory_open.h"

namespace voskarin::posix {
namespace {

journal_field number(const char* name, int64_t value) { return {name, std::to_string(value)}; }

}  // namespace

void report_account::send_entry(const report_record& item) {
    const std::string dos_path = dos_path_of(item);
    const std::optional<std::string> host_path = host_path_of(item, dos_path);
    const std::string shown = host_path.value_or(dos_path);
    std::vector<journal_field> fields = {{"VOSKARIN_DOS_PATH", dos_path}};
    if (host_path) fields.push_back({"VOSKARIN_PATH", *host_path});
    switch (item.kind) {
        case report_record::file_deleted:
            fields.push_back(number("VOSKARIN_BYTES", int64_t(item.size)));
            fields.push_back(number("VOSKARIN_SLACK", int64_t(item.slack)));
            journal_.send(journal_event::file_deleted, line_priority::info,
                          shown + (dry_run_ ? " would be deleted" : " was deleted"), fields);
            return;
        case report_record::file_not_deleted:
        case report_record::directory_not_searched: {
            const bool file = item.kind == report_record::file_not_deleted;
            fields.push_back(number("VOSKARIN_ERRNO", is_own_reason(item.reason) ? 0 : item.reason));
            fields.push_back({"VOSKARIN_TEXT", last_line()});
            journal_.send(file ? journal_event::file_left : journal_event::directory_left, line_priority::warning,
                          shown + (file ? " could not be deleted: " : " could not be searched: ") + reason_of(item),
                          fields);
            return;
        }
        case report_record::directory_listed:
            journal_.send(journal_event::directory_listed, line_priority::info, shown + " searched", fields);
            return;
        case report_record::drive_counted:
            journal_.send(journal_event::scope_counted, line_priority::info,
                          formatted("drive %c: %lld dirs searched, %lld files deleted", item.drive,
                                    (long long)item.dirs_searched, (long long)item.files_deleted),
                          {{"VOSKARIN_DRIVE", std::string(1, item.drive)},
                           number("VOSKARIN_DIRS_SEARCHED", item.dirs_searched),
                           number("VOSKARIN_FILES_DELETED", item.files_deleted)});
            return;
        case report_record::env_directory_counted:
            journal_.send(journal_event::scope_counted, line_priority::info,
                          formatted("%s (%s): %lld dirs searched, %lld files deleted", item.name, item.directory,
                                    (long long)item.dirs_searched, (long long)item.files_deleted),
                          {{"VOSKARIN_VARIABLE", item.name},
                           {"VOSKARIN_DOS_PATH", item.directory},
                           number("VOSKARIN_DIRS_SEARCHED", item.dirs_searched),
                           number("VOSKARIN_FILES_DELETED", item.files_deleted)});
            return;
        case report_record::space_reported:
            return;
    }
}

}  // namespace voskarin::posix
