// The rules mode of a host: every rule's tree swept in the order the
// rules were read, or the effective rules printed, or paths explained.
// The DOS command line and its drives take no part in it.
#pragma once

#include <string>
#include <vector>

#include "platform/posix/metrics/run_metrics.h"
#include "platform/posix/process/standard_error.h"
#include "platform/posix/screen/posix_console.h"
#include "platform/posix/walker/job_queues.h"

namespace voskarin::posix {

struct rules_request {
    std::vector<std::string> named;  // --rules=PATH, in order; none for the rule folders
    bool dry_run = false;
    bool json = false;
    bool strict = false;
    bool cat = false;                  // --cat-rules
    bool explaining = false;           // --explain
    std::vector<std::string> explain;  // its paths
    run_metrics* metrics = nullptr;    // what the sweep counts, for --metrics
    bool journal = false;              // entries sent to the journal in place of the report
    worker_count workers = {1, 1};     // --jobs
};

// A rule file with an error (EX_CONFIG), and --strict's status of a run
// that left something a rule asked to delete or could not search.
inline constexpr int exit_bad_rules = 78;
inline constexpr int exit_rules_not_all_done = 3;

/// Runs the rules mode; its exit status.
int run_rules(const rules_request& request, posix_console& out, const standard_error& errors);

}  // namespace voskarin::posix
