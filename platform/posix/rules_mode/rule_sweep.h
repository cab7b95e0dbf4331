// Sweeping one rule's tree, one directory at a time, depth first: a
// directory's files first, then each subdirectory; a directory emptied
// by the run removed once everything below it is done. The walk is a
// drive's: a chain of directories opened one entry at a time, never
// through a link nor into another filesystem or mount, each proven below
// the tree's root after it was opened.
#pragma once

#include <atomic>
#include <ctime>
#include <string>
#include <vector>

#include "core/sweep_counts.h"
#include "platform/posix/rules_mode/rule_report.h"
#include "platform/posix/rules/rule_set.h"
#include "platform/posix/walk/descriptor_cache.h"
#include "platform/posix/walk/directory_open.h"

namespace voskarin::posix {

struct rule_sweep_settings {
    bool dry_run = false;
    timespec now{};  // the moment ages are counted from
    const std::atomic<bool>* stop = nullptr;
};

// One rule's tree, opened.
struct rule_tree {
    const cleaning_rule& rule;
    int root_fd;
    directory_identity identity;
    uint32_t cluster_size;              // the filesystem's fragment, for the slack
    std::vector<std::string> governed;  // paths below the tree that other rules govern
};

/// Sweeps the tree by its rule; adds what was reclaimed to `totals`.
tree_counts sweep_rule_tree(const rule_tree& tree, const rule_sweep_settings& settings, descriptor_cache& cache,
                            rule_report& report, space_totals& totals);

}  // namespace voskarin::posix
