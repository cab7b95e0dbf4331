// A cleaning rule's tree swept by the threaded walk, as a drive's is: the
// workers decide on each file and delete it, holding a record of each
// deletion and warning; the owner hands the records to the rule's report
// in the walk's order, so the report is the same whatever the timing.
// A directory the rule empties is removed by the owner once everything
// below it is written, as the sweep by one thread (rule_sweep.h) does;
// the walk keeps each directory reachable in the cache until then.
#pragma once

#include <string>

#include "core/sweep_counts.h"
#include "platform/posix/rules_mode/rule_decisions.h"
#include "platform/posix/rules_mode/rule_report.h"
#include "platform/posix/rules_mode/rule_sweep.h"
#include "platform/posix/walker/job_queues.h"
#include "platform/posix/walk/descriptor_cache.h"
#include "platform/posix/walker/directory_work.h"

namespace voskarin::posix {

// Each directory's text is its host path.
class rule_work final : public directory_work {
public:
    rule_work(const rule_tree& tree, const rule_sweep_settings& settings, rule_report& report)
        : tree_(tree), settings_(settings), report_(report) {}

    void sweep(const walk_context& walk, directory_result& result) const override;
    void not_entered(held_lines& lines, const std::string& parent_text, const std::string& name,
                     int reason) const override;
    void left_further(console& out, const std::string& text, const host_place& place, int reason) const override;
    void append_name(std::string& text, size_t parent_depth, const std::string& name) const override;
    void write(const held_lines& lines, const host_place& place, console& out) const override;
    bool removes_emptied() const override { return tree_.rule.remove_empty_dirs; }
    void opened(directory_result& result) const override;
    bool remove_emptied(const walk_context& walk, directory_level& parent, const directory_result& done,
                        console& out) const override;

    /// The directories removed; read once the walk is over.
    int64_t dirs_removed() const { return dirs_removed_; }

private:
    std::string below_tree(const std::string& path) const;
    bool sort_entry(directory_result& result, bool paths, const std::string& below, const char* name, entry_kind kind,
                    locks_of_a_directory& locks) const;
    bool consider_file(directory_result& result, const std::string& name, locks_of_a_directory& locks) const;

    const rule_tree& tree_;
    const rule_sweep_settings& settings_;
    rule_report& report_;
    mutable int64_t dirs_removed_ = 0;  // by the owner alone
};

/// Sweeps the tree by its rule with `workers` workers, writing into `out`
/// through `report`; adds what it counted to `counts` and what was
/// reclaimed to `totals`. False, with nothing done, where the walk cannot
/// be had (one worker, a root that cannot be listed, too little memory or
/// too few threads).
bool sweep_rule_tree_by_workers(const rule_tree& tree, const rule_sweep_settings& settings, descriptor_cache& cache,
                                rule_report& report, console& out, worker_count workers, tree_counts& counts,
                                space_totals& totals);

}  // namespace voskarin::posix
