#include "platform/posix/journal/journal_entries.h"

#include <dlfcn.h>
#include <sys/uio.h>

// The entries name no place in the program's sources.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <cstring>

#include "platform/posix/process/signal_endings.h"
#include "platform/posix/texts/host_text_format.h"

namespace voskarin::posix {
namespace {

// One for each kind of entry, for good: a query by MESSAGE_ID finds every
// run's entries of that kind.
inline constexpr const char* message_ids[] = {
    "4cb03c7ffd74409fad4ce2f44f675faf",  // file_deleted
    "399ecc3596394fe9af86014a0949a854",  // file_left
    "aad2f2f6175b474fb0cf8a93e1063240",  // directory_left
    "1c89438e79c94f8d8b099d3e347d58d3",  // directory_listed
    "ddcc461d923d4dd0acba8794326a5326",  // directory_removed
    "a5de49d930214878a1571e16f1a57b9b",  // scope_counted
    "1db615e5ebf24bb2b5a307384b94ace3",  // run_summary
};

// libsystemd's sender, loaded with the first entry: a run that sends
// none (its report on a terminal or in a file) does not load it and the
// seven libraries it needs, about 1 MiB and 0.7 ms of every start (9 ms
// from a cold cache). Null where it cannot be loaded: the entries then go
// to standard error, as those the journal does not take.
using journal_sender = decltype(&sd_journal_sendv);

journal_sender loaded_sender() {
    void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    return library == nullptr ? nullptr : reinterpret_cast<journal_sender>(dlsym(library, "sd_journal_sendv"));
}

journal_sender sender() {
    static const journal_sender loaded = loaded_sender();
    return loaded;
}

}  // namespace

const char* message_id_of(journal_event event) { return message_ids[int(event)]; }

void journal_entries::send(journal_event event, line_priority priority, const std::string& message,
                           const std::vector<journal_field>& fields) const {
    std::vector<std::string> texts = {"MESSAGE=" + message, formatted("PRIORITY=%d", int(priority)),
                                      std::string("MESSAGE_ID=") + message_id_of(event), "SYSLOG_IDENTIFIER=voskarin"};
    for (const auto& [name, value] : fields) texts.push_back(std::string(name) + "=" + value);
    std::vector<iovec> parts;
    for (std::string& text : texts) parts.push_back({text.data(), text.size()});
    const output_under_way sending;
    if (const journal_sender send_entry = sender();
        send_entry != nullptr && send_entry(parts.data(), int(parts.size())) >= 0)
        return;
    errors_.write(priority, "voskarin: " + message + "\n");
}

void journal_entries::send_summary(const run_totals& totals) const {
    send(journal_event::run_summary, totals.status == 0 ? line_priority::info : line_priority::error,
         formatted("%lld files deleted, %llu bytes and %llu bytes of slack reclaimed in %lld ms; exit status %d",
                   (long long)totals.files_deleted, (unsigned long long)totals.bytes, (unsigned long long)totals.slack,
                   (long long)totals.elapsed_milliseconds, totals.status),
         {{"VOSKARIN_FILES_DELETED", std::to_string(totals.files_deleted)},
          {"VOSKARIN_TROUBLES", std::to_string(totals.troubles)},
          {"VOSKARIN_BYTES", std::to_string(totals.bytes)},
          {"VOSKARIN_SLACK", std::to_string(totals.slack)},
          {"VOSKARIN_ELAPSED_MS", std::to_string(totals.elapsed_milliseconds)},
          {"VOSKARIN_EXIT_STATUS", std::to_string(totals.status)},
          {"VOSKARIN_DRY_RUN", totals.dry_run ? "1" : "0"}});
}

}  // namespace voskarin::posix
