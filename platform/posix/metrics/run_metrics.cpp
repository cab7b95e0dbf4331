/*
 * Gathers a run's counts per scope and writes them as gauges in the Prometheus text format. The
 * counting methods add to maps keyed by scope, a ready-made string of label pairs that goes
 * between the braces unchanged. At the end, write reads the previous file for its last success
 * time, has text render the whole new body, and puts it in place by a rename. Counts must
 * therefore be complete before write is called, and the old file must still be there for a failed
 * run to carry that time forward.
 */
#include "platform/posix/metrics/run_metrics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/posix/process/read_all.h"
#include "platform/posix/process/write_all.h"
#include "platform/posix/texts/host_text_format.h"

namespace voskarin::posix {
namespace {

inline constexpr char last_success_name[] = "voskarin_last_success_timestamp_seconds";

// A backslash, quote or newline would break the quoted label value, so each becomes a
// two-character escape: C:\TMP is written C:\\TMP.
std::string escaped(const std::string& value) {
    std::string text;
    for (const char c : value) {
        if (c == '\\' || c == '"')
            text += '\\', text += c;
        else if (c == '\n')
            text += "\\n";
        else
            text += c;
    }
    return text;
}

void family(std::string& text, const char* name, const char* help) {
    text += formatted("# HELP %s %s\n# TYPE %s gauge\n", name, help, name);
}

template <typename Value>
void sample(std::string& text, const char* name, const std::string& labels, Value value) {
    text += name;
    // With no labels the braces are left out too, as for the exit status.
    if (!labels.empty()) text += "{" + labels + "}";
    text += " " + std::to_string(value) + "\n";
}

// The scope is already escaped and goes in as it is; only the reason is escaped here. An empty
// scope gets no leading comma.
std::string with_reason(const std::string& scope, const std::string& reason) {
    return scope + (scope.empty() ? "" : ",") + label_pairs({{"reason", reason}});
}

// The folder of `path`, for the temporary file beside it.
std::string folder_of(const std::string& path) {
    // For "m.prom" this gives ".", for "/m.prom" it gives "/", and for "/a/m.prom" it gives "/a".
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string label_pairs(std::initializer_list<std::pair<const char*, std::string>> labels) {
    std::string text;
    for (const auto& [name, value] : labels)
        text += (text.empty() ? "" : ",") + std::string(name) + "=\"" + escaped(value) + "\"";
    return text;
}

std::optional<double> last_success_in(const std::string& text) {
    // The leading newline ties the match to the start of a line, so the HELP and TYPE lines, which
    // also hold the name, do not match.
    const std::string start = std::string("\n") + last_success_name + " ";
    const size_t at = ("\n" + text).find(start);
    if (at == std::string::npos) return std::nullopt;
    // The position counts the newline put before the text, hence the minus one: a match at 0 puts
    // the value at 40, after the 39-letter name and its space.
    const char* value = text.c_str() + at + start.size() - 1;
    char* end = nullptr;
    const double seconds = std::strtod(value, &end);
    // A value with no digits, or with anything but a line end after it, counts as no time at all.
    if (end == value || (*end != '\n' && *end != '\0')) return std::nullopt;
    return seconds;
}

run_metrics::scope_figures& run_metrics::in(const std::string& scope) { return scopes_[scope]; }

void run_metrics::file_deleted(const std::string& scope, uint64_t bytes, uint64_t slack) {
    scope_figures& figures = in(scope);
    ++figures.files_deleted;
    figures.bytes += bytes;
    figures.slack += slack;
}

void run_metrics::file_left(const std::string& scope, const std::string& reason) {
    // Called only to create the scope's entry, so that a scope with nothing deleted still shows
    // its zeros.
    in(scope);
    ++files_left_[{scope, reason}];
}

void run_metrics::directory_left(const std::string& scope, const std::string& reason) {
    in(scope);
    ++directories_left_[{scope, reason}];
}

void run_metrics::directories_searched(const std::string& scope, int64_t count) {
    in(scope).directories_searched += count;
}

std::string run_metrics::text(int status, double duration_seconds, time_t now,
                              std::optional<double> last_success) const {
    // Samples of one family must stand together under its header, so the scopes are walked again
    // for each family.
    std::string text;
    family(text, "voskarin_files_deleted", "Files deleted by the last run (or that a dry run would delete).");
    for (const auto& [scope, figures] : scopes_) sample(text, "voskarin_files_deleted", scope, figures.files_deleted);
    family(text, "voskarin_reclaimed_bytes", "Bytes of the files the last run deleted.");
    for (const auto& [scope, figures] : scopes_) sample(text, "voskarin_reclaimed_bytes", scope, figures.bytes);
    family(text, "voskarin_slack_reclaimed_bytes", "Slack of the last cluster of each file the last run deleted.");
    for (const auto& [scope, figures] : scopes_) sample(text, "voskarin_slack_reclaimed_bytes", scope, figures.slack);
    family(text, "voskarin_directories_searched", "Directories the last run searched.");
    for (const auto& [scope, figures] : scopes_)
        sample(text, "voskarin_directories_searched", scope, figures.directories_searched);
    family(text, "voskarin_files_left", "Files the last run found to delete and left, by reason.");
    for (const auto& [key, count] : files_left_)
        sample(text, "voskarin_files_left", with_reason(key.first, key.second), count);
    family(text, "voskarin_directories_left", "Directories the last run could not search, by reason.");
    for (const auto& [key, count] : directories_left_)
        sample(text, "voskarin_directories_left", with_reason(key.first, key.second), count);
    family(text, "voskarin_run_duration_seconds", "How long the last run took.");
    text += formatted("voskarin_run_duration_seconds %.3f\n", duration_seconds);
    family(text, "voskarin_exit_status", "The exit status of the last run.");
    sample(text, "voskarin_exit_status", "", status);
    family(text, "voskarin_run_timestamp_seconds", "When the last run ended, in seconds since 1970.");
    sample(text, "voskarin_run_timestamp_seconds", "", int64_t(now));
    // Success replaces the carried time with this run's; a failed run keeps the old one, and with
    // neither the family is left out.
    if (status == 0) last_success = double(now);
    if (last_success) {
        family(text, last_success_name, "When the last run that succeeded ended, in seconds since 1970.");
        text += formatted("%s %.0f\n", last_success_name, *last_success);
    }
    return text;
}

int run_metrics::write(const std::string& path, int status, double duration_seconds, time_t now) const {
    std::string before;
    const std::optional<double> last_success =
        read_all(path.c_str(), before) == 0 ? last_success_in(before) : std::nullopt;
    const std::string body = text(status, duration_seconds, now, last_success);
    // The temporary file is in the target's own folder because rename cannot cross file systems;
    // readers see the old file or the new one, never half of it.
    std::string temporary = folder_of(path) + "/.voskarin-metrics.XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int error = write_all(fd, body.data(), body.size());
    // mkostemp creates the file readable by its owner alone; this lets other users read it.
    if (error == 0 && fchmod(fd, 0644) != 0) error = errno;
    // Closes even after a failure, but the first error is the one kept.
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) unlink(temporary.c_str());
    return error;
}

}  // namespace voskarin::posix
