// The run's figures for a fleet's monitoring: the Prometheus text format,
// written at the end of every run to a file that node_exporter's textfile
// collector reads, whole or not at all (a temporary file in the same
// folder, then renamed over it). Per drive or rule: the files deleted,
// the bytes and slack reclaimed, the directories searched, the files and
// directories left with their reason. Per run: its duration, its exit
// status, its time and the time of the last run that succeeded, kept from
// the file the run before wrote.
#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace voskarin::posix {

class run_metrics {
public:
    /// `scope` is the labels of a drive or rule, as label_pairs makes them.
    void file_deleted(const std::string& scope, uint64_t bytes, uint64_t slack);
    void file_left(const std::string& scope, const std::string& reason);
    void directory_left(const std::string& scope, const std::string& reason);
    void directories_searched(const std::string& scope, int64_t count);

    /// Writes the file at `path`; 0, or the errno of what failed.
    int write(const std::string& path, int status, double duration_seconds, time_t now) const;
    /// The file's text, with `last_success` the time of the last run that
    /// succeeded, where one did.
    std::string text(int status, double duration_seconds, time_t now, std::optional<double> last_success) const;

private:
    struct scope_figures {
        int64_t files_deleted = 0;
        uint64_t bytes = 0;
        uint64_t slack = 0;
        int64_t directories_searched = 0;
    };
    scope_figures& in(const std::string& scope);

    std::map<std::string, scope_figures> scopes_;
    std::map<std::pair<std::string, std::string>, int64_t> files_left_;  // by scope and reason
    std::map<std::pair<std::string, std::string>, int64_t> directories_left_;
};

/// `name="value"` pairs, each value escaped as the format asks.
std::string label_pairs(std::initializer_list<std::pair<const char*, std::string>> labels);

/// The last success a metrics file's text tells, if any.
std::optional<double> last_success_in(const std::string& text);

}  // namespace voskarin::posix
