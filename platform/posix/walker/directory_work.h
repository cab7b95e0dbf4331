// What a walk does in each directory it enters, beside opening it below
// its parent, proving it below the root and listing it: a drive's sweep
// by the core's rules, or a host's cleaning rule. The walk is the same
// for both; only this part differs. Its calls come from any thread, each
// about a directory and held lines of that call's own, but write(),
// which the owner calls alone, in the walk's order.
#pragma once

#include <cstddef>
#include <string>

#include "platform/console.h"
#include "platform/posix/walker/held_lines.h"
#include "platform/tree_walker.h"

namespace voskarin::posix {

struct walk_context;
struct directory_result;
struct directory_level;

class directory_work {
public:
    /// The directory `result.level` holds open and listed, its text in
    /// `result.text`: its files, into the result's lines and counts, and
    /// the names of the subdirectories to enter.
    virtual void sweep(const walk_context& walk, directory_result& result) const = 0;
    /// The subdirectory `name` of `parent_text` was not entered.
    virtual void not_entered(held_lines& lines, const std::string& parent_text, const std::string& name,
                             int reason) const = 0;
    /// The rest of the directory `text`, at `place` on the host, is left:
    /// told now, from the owner, into `out`.
    virtual void left_further(console& out, const std::string& text, const host_place& place, int reason) const = 0;
    /// A subdirectory's text: its parent's, `parent_depth` below the
    /// root, and its name.
    virtual void append_name(std::string& text, size_t parent_depth, const std::string& name) const = 0;
    /// What a directory's work held, at `place` on the host, into `out`.
    virtual void write(const held_lines& lines, const host_place& place, console& out) const = 0;

    /// Whether the work removes the directories it empties, each once
    /// everything below it is done: the walk then keeps every directory
    /// reachable until its own subtree is done.
    virtual bool removes_emptied() const { return false; }
    /// The directory is open and proven, not yet listed (listing may
    /// change its times).
    virtual void opened(directory_result&) const {}
    /// From the owner, in the walk's order, once the directory's subtree
    /// is written, not stopping: removes the directory `done` from the one
    /// it lies in, `parent`, open, when it was emptied and `parent` still
    /// lies below the root, and tells it into `out`; true when it is gone.
    virtual bool remove_emptied(const walk_context& walk, directory_level& parent, const directory_result& done,
                                console& out) const {
        (void)walk, (void)parent, (void)done, (void)out;
        return false;
    }

protected:
    ~directory_work() = default;
};

// A drive's sweep: the core's rules, on DOS texts (C:\WORK).
class drive_work final : public directory_work {
public:
    explicit drive_work(sweep_rules& rules) : rules_(rules) {}

    void sweep(const walk_context& walk, directory_result& result) const override;
    void not_entered(held_lines& lines, const std::string& parent_text, const std::string& name,
                     int reason) const override {
        rules_.subdirectory_not_searched(lines, parent_text.c_str(), name.c_str(), reason);
    }
    void left_further(console& out, const std::string& text, const host_place&, int reason) const override {
        rules_.not_searched_further(out, text.c_str(), reason);
    }
    void append_name(std::string& text, size_t parent_depth, const std::string& name) const override;
    void write(const held_lines& lines, const host_place& place, console& out) const override {
        lines.write_to(out, place);
    }

private:
    sweep_rules& rules_;
};

}  // namespace voskarin::posix
