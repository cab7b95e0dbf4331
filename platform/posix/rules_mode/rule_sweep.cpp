#include "platform/posix/rules_mode/rule_sweep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/posix/process/signal_endings.h"
#include "platform/posix/rules/rule_match.h"
#include "platform/posix/rules_mode/rule_decisions.h"
#include "platform/posix/walk/ancestor_watch.h"
#include "platform/posix/walk/directory_chain.h"
#include "platform/posix/walk/directory_search.h"

namespace voskarin::posix {
namespace {

// One directory of the sweep while it and what lies below it are swept.
struct visit {
    size_t depth = 0;
    std::string below;  // its path below the tree, "" at the root
    std::vector<std::string> subdirectories;
    size_t next = 0;          // the next subdirectory to sweep
    size_t left = 0;          // entries that stay once the run is done
    bool old_enough = false;  // by its own times, read on entering it
    directory_identity identity;
    bool abandoned = false;  // the rest of it is left
};

class tree_sweeper {
public:
    tree_sweeper(const rule_tree& tree, const rule_sweep_settings& settings, descriptor_cache& cache,
                 rule_report& report, space_totals& totals)
        : tree_(tree), rule_(tree.rule), settings_(settings), report_(report), totals_(totals),
          chain_(tree.root_fd, tree.identity, std::make_shared<ancestor_watch>(tree.root_fd, tree.identity), cache),
          paths_needed_(paths_needed(tree.rule, tree.governed)) {}

    tree_counts sweep();

private:
    std::string path_of(const std::string& below) const {
        return tree_.rule.tree == "/" ? "/" + below : below.empty() ? tree_.rule.tree : tree_.rule.tree + "/" + below;
    }
    static std::string below_of(const visit& parent, const std::string& name) {
        return parent.below.empty() ? name : parent.below + "/" + name;
    }
    bool stopping() const { return settings_.stop != nullptr && settings_.stop->load(std::memory_order_relaxed); }

    void enter_next(visit& parent);
    void begin(visit& entered, bool list);
    void sweep_files(visit& directory);
    void sort_entry(visit& directory, const std::string& name, entry_kind kind);
    void consider_file(visit& directory, const std::string& name, const std::string& below);
    bool delete_file(const std::string& name, const std::string& path, const struct statx& status);
    void abandon(visit& directory, int reason);
    void finish_visit();
    bool remove_directory(const visit& parent, const visit& emptied);

    const rule_tree& tree_;
    const cleaning_rule& rule_;
    const rule_sweep_settings& settings_;
    rule_report& report_;
    space_totals& totals_;
    directory_chain chain_;
    std::vector<visit> visits_;
    locks_of_a_directory locks_;  // of the directory whose files are being swept
    const bool paths_needed_;     // to sort every entry, not only those acted on
    tree_counts counts_;
};

tree_counts tree_sweeper::sweep() {
    visit root;
    if (const step_outcome listed = chain_.list_current(); !listed) {
        report_.directory_left(rule_, rule_.tree, listed.reason, false);
        return counts_;
    }
    visits_.push_back(std::move(root));
    begin(visits_.back(), false);
    while (!visits_.empty()) {
        visit& current = visits_.back();
        if (current.abandoned || current.next == current.subdirectories.size() || stopping())
            finish_visit();
        else
            enter_next(current);
    }
    return counts_;
}

// Counts the directory entered, reads its own times when its age may be
// needed, lists it when it is not listed yet, and sweeps its files.
void tree_sweeper::begin(visit& entered, bool list) {
    struct statx status {};
    if (rule_.remove_empty_dirs && statx(chain_.current_fd(), "", AT_EMPTY_PATH, status_wanted(rule_), &status) == 0)
        entered.old_enough = is_old_enough(rule_, status, settings_.now);
    if (list) {
        if (const step_outcome listed = chain_.list_current(); !listed) {
            entered.abandoned = true;
            report_.directory_left(rule_, path_of(entered.below), listed.reason, false);
            return;
        }
    }
    ++counts_.dirs_searched;
    sweep_files(entered);
}

// Enters the parent's next subdirectory and sweeps its files: a
// directory that cannot be entered is left, told, and counts as staying.
// Where the directory's own age counts, its times are read before its
// listing, which may change them.
void tree_sweeper::enter_next(visit& parent) {
    const std::string name = parent.subdirectories[parent.next++];
    if (chain_.depth() != parent.depth) {
        if (const step_outcome back = chain_.return_to(parent.depth); !back) {
            abandon(parent, back.reason);
            return;
        }
    }
    const bool list_later = rule_.remove_empty_dirs;
    if (const step_outcome entered = list_later ? chain_.enter(name) : chain_.enter_to_search(name); !entered) {
        ++parent.left;
        report_.directory_left(rule_, path_of(below_of(parent, name)), entered.reason, false);
        if (chain_.current().moved_out) abandon(parent, entered.reason);
        return;
    }
    visit child;
    child.depth = parent.depth + 1;
    child.below = below_of(parent, name);
    // Only a directory that may be removed needs its identity, to tell
    // it is still the entry removed.
    if (rule_.remove_empty_dirs) identify(chain_.current_fd(), child.identity);
    visits_.push_back(std::move(child));
    begin(visits_.back(), list_later);
}

void tree_sweeper::abandon(visit& directory, int reason) {
    directory.abandoned = true;
    directory.left += directory.subdirectories.size() - directory.next;
    report_.directory_left(rule_, path_of(directory.below), reason, true);
}

// Every entry of the directory's listing, piece by piece: its files are
// swept, its subdirectories' names kept for later, what stays counted.
void tree_sweeper::sweep_files(visit& directory) {
    directory_level& level = chain_.current();
    locks_ = {};
    while (level.listing != nullptr) {
        for (const listed_entry& entry : level.listing->entries)
            sort_entry(directory, level.listing->name_of(entry), entry.kind());
        if (level.listing->complete || stopping()) break;
        if (const int error = read_next_piece(level); error != 0) {
            abandon(directory, error);
            break;
        }
    }
    level.listing.reset();
}

// An entry's path below the tree is made only where an exclusion by path
// or a tree another rule governs needs it, and for a file acted on.
void tree_sweeper::sort_entry(visit& directory, const std::string& name, entry_kind kind) {
    const std::string below = paths_needed_ ? below_of(directory, name) : std::string();
    switch (role_of(rule_, chain_.current_fd(), name, kind, below, tree_.governed)) {
        case entry_role::enter:
            directory.subdirectories.push_back(name);
            return;
        case entry_role::keep:
            ++directory.left;
            return;
        case entry_role::consider:
            consider_file(directory, name, paths_needed_ ? below : below_of(directory, name));
            return;
    }
}

void tree_sweeper::consider_file(visit& directory, const std::string& name, const std::string& below) {
    const file_decision decision =
        decide_on_file(rule_, chain_.current_fd(), name, settings_.now, settings_.stop, locks_);
    switch (decision.what) {
        case verdict::vanished:
            return;
        case verdict::keep_told:
            report_.file_left(rule_, path_of(below), decision.reason);
            ++directory.left;
            return;
        case verdict::keep:
            ++directory.left;
            return;
        case verdict::delete_it:
            if (!delete_file(name, path_of(below), decision.status)) ++directory.left;
            return;
    }
}

// The deletion and its line, with no ending signal between them.
bool tree_sweeper::delete_file(const std::string& name, const std::string& path, const struct statx& status) {
    const ending_held whole;
    if (!settings_.dry_run && unlinkat(chain_.current_fd(), name.c_str(), 0) != 0) {
        const int error = errno;
        if (error == ENOENT) return true;
        report_.file_left(rule_, path, error);
        return false;
    }
    const figure size = figure(status.stx_size);
    const figure slack = cluster_slack(size, tree_.cluster_size);
    report_.file_deleted(rule_, path, size, slack);
    ++counts_.files_deleted;
    totals_.bytes_deleted += size;
    totals_.slack_bytes += slack;
    return true;
}

// Done with the directory on top: the one it lies in counts it as
// staying unless it was emptied and removed.
void tree_sweeper::finish_visit() {
    visit done = std::move(visits_.back());
    visits_.pop_back();
    if (visits_.empty()) return;
    visit& parent = visits_.back();
    const bool emptied = !done.abandoned && done.left == 0 && done.old_enough && rule_.remove_empty_dirs;
    if (!emptied || stopping() || !remove_directory(parent, done)) ++parent.left;
}

// Removes an emptied directory from the one it lies in, when the entry
// is still the very directory swept; an entry added since keeps it.
bool tree_sweeper::remove_directory(const visit& parent, const visit& emptied) {
    if (const step_outcome back = chain_.return_to(parent.depth); !back) return false;
    const std::string name = emptied.below.substr(emptied.below.rfind('/') + 1);
    // The way back proved nothing: the directory it lies in may have been
    // moved out of the tree meanwhile.
    if (!remove_emptied_directory(
            rule_, chain_.current_fd(), name, emptied.identity, path_of(emptied.below), settings_.dry_run,
            [this] { return chain_.current_below_root(); }, report_))
        return false;
    ++counts_.dirs_removed;
    return true;
}

}  // namespace

tree_counts sweep_rule_tree(const rule_tree& tree, const rule_sweep_settings& settings, descriptor_cache& cache,
                            rule_report& report, space_totals& totals) {
    return tree_sweeper(tree, settings, cache, report, totals).sweep();
}

}  // namespace voskarin::posix
