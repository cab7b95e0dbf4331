/*
 * Takes a rules request through to an exit status. The rules are read first, and errors in them
 * end the run before anything is printed, explained or swept; printing the rules then goes before
 * explaining paths, and explaining before sweeping. A sweep takes the rules in order, opens each
 * one's tree, tries the threaded walk and falls back to the one-thread sweep. One report and one
 * set of space totals serve all the trees, so the closing figures cover the whole run.
 */
#include "platform/posix/rules_mode/rules_run.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "platform/posix/process/signal_endings.h"
#include "platform/posix/process/sweep_stop.h"
#include "platform/posix/rules_mode/rule_explain.h"
#include "platform/posix/rules/rule_files.h"
#include "platform/posix/rules_mode/rule_sweep.h"
#include "platform/posix/rules_mode/rule_work.h"
#include "platform/posix/rules/tree_open.h"
#include "platform/posix/texts/host_text_format.h"
#include "platform/posix/texts/rule_messages.h"

namespace voskarin::posix {
namespace {

// As a drive's walk: past the standard descriptors, the tree's root, its
// watch and a few spare ones.
inline constexpr size_t reserved_descriptors = 3 + 2 + 8;

// The paths below `rule`'s tree that other rules govern.
std::vector<std::string> governed_by_others(const cleaning_rule& rule, const std::vector<cleaning_rule>& rules) {
    std::vector<std::string> governed;
    // Cuts the tree's path and the slash after it, leaving a relative path: below "/srv/data" the
    // skip is 10, and "/srv/data/cache" becomes "cache". The root is itself the slash, so there
    // the skip is 1 and "/var" becomes "var".
    const size_t skip = rule.tree == "/" ? 1 : rule.tree.size() + 1;
    for (const cleaning_rule& other : rules)
        if (tree_lies_inside(other.tree, rule.tree)) governed.push_back(other.tree.substr(skip));
    return governed;
}

uint32_t fragment_size_of(int fd) {
    struct statvfs filesystem {};
    // A failed call gives 0 in place of a size, and the tree is swept all the same.
    return fstatvfs(fd, &filesystem) == 0 ? uint32_t(filesystem.f_frsize) : 0;
}

// By the workers where they can, else by one thread.
tree_counts sweep_rule(const cleaning_rule& rule, const std::vector<cleaning_rule>& rules,
                       const rule_sweep_settings& settings, rule_report& report, space_totals& totals,
                       posix_console& out, worker_count workers) {
    const opened_tree opened = open_tree(rule.tree, geteuid());
    if (opened.fd < 0) {
        // A tree that cannot be opened is reported with its reason and counted as zeros; the run
        // goes on to the next rule.
        report.directory_left(rule, rule.tree, opened.reason, false);
        return {};
    }
    descriptor_cache cache(walk_descriptor_budget(reserved_descriptors));
    const rule_tree tree{rule, opened.fd, opened.identity, fragment_size_of(opened.fd),
                         governed_by_others(rule, rules)};
    tree_counts counts;
    // False means the workers did nothing, so `totals` is untouched and the sweep by one thread
    // can start from the beginning without counting anything twice.
    if (!sweep_rule_tree_by_workers(tree, settings, cache, report, out, workers, counts, totals))
        counts = sweep_rule_tree(tree, settings, cache, report, totals);
    // `tree` carries this same descriptor, so it is closed only when both ways of sweeping are
    // over.
    close(opened.fd);
    return counts;
}

int sweep_rules(const std::vector<cleaning_rule>& rules, const rules_request& request, posix_console& out,
                const standard_error& errors) {
    // The steady clock measures the duration, as the wall clock may be set while the sweep runs.
    const auto started = std::chrono::steady_clock::now();
    const uint32_t start_time = uint32_t(time(nullptr));
    rule_sweep_settings settings;
    settings.dry_run = request.dry_run;
    settings.stop = &deleting_stopped;
    // Read once, so every tree is given the same moment however long the trees before it took.
    clock_gettime(CLOCK_REALTIME, &settings.now);
    const journal_entries journal(errors);
    rule_report report(out, errors, request.json, request.dry_run, request.metrics,
                       request.journal && !request.json ? &journal : nullptr);
    end_with_last_steps_on_signals();
    space_totals totals;
    for (const cleaning_rule& rule : rules) {
        // Once the stop flag is set no further tree is opened, but the report is still finished
        // below.
        if (deleting_stopped.load()) break;
        report.start_tree(rule);
        report.end_tree(rule, sweep_rule(rule, rules, settings, report, totals, out, request.workers));
    }
    const int status = request.strict && report.troubles() > 0 ? exit_rules_not_all_done : 0;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    report.finish(totals, start_time, elapsed.count(), status);
    return status;
}

void write_rules(const std::vector<cleaning_rule>& rules, posix_console& out) {
    for (const cleaning_rule& rule : rules) {
        const std::string line = rule_line(rule) + "  # " + rule.where() + "\n";
        out.write(line.data(), line.size());
    }
}

}  // namespace

int run_rules(const rules_request& request, posix_console& out, const standard_error& errors) {
    const rule_reading reading = read_rules(rule_folders, request.named);
    if (!reading.errors.empty()) {
        // Each error is written, not just the first, and one is enough to refuse the rules that
        // were read well.
        for (const std::string& error : reading.errors)
            errors.write(line_priority::error, formatted(rule_text::rule_error, error.c_str()));
        errors.write(line_priority::error, rule_text::rule_errors_end);
        return exit_bad_rules;
    }
    if (request.cat) {
        write_rules(reading.rules, out);
        return 0;
    }
    if (request.explaining) return explain_paths(reading.rules, request.explain, out);
    if (reading.rules.empty()) {
        errors.write(request.strict ? line_priority::error : line_priority::notice, rule_text::no_rules);
        return request.strict ? exit_bad_rules : 0;
    }
    return sweep_rules(reading.rules, request, out, errors);
}

}  // namespace voskarin::posix
