// The LIFO work stack: the directories whose subdirectories are still to
// be taken, kept in the order they will be written, the first on top.
#pragma once

#include <vector>

#include "platform/posix/parallel/directory_node.h"

namespace voskarin::posix {

/// Whether the subdirectories still to be taken of `a` come before those
/// of `b` in the order they are written: a directory's subtree before the
/// subdirectories that follow it.
bool written_before(const directory_node& a, const directory_node& b);

// Kept under the look-ahead gate's lock.
class work_stack {
public:
    /// Puts `node` in its place in the order of writing, most often on
    /// top; false when there is no room for it.
    bool push_in_write_order(directory_node& node);
    /// Takes `node` off, most often from the top.
    void leave(const directory_node& node);

    bool empty() const { return held_.empty(); }
    directory_node& top() const { return *held_.back(); }
    /// Whether there is a directory to take a subdirectory of; its
    /// descriptor is the cache's, reopened when it was given back.
    bool can_take() const { return !held_.empty(); }

    /// From the bottom, the directory highest up the tree first.
    auto begin() const { return held_.begin(); }
    auto end() const { return held_.end(); }

private:
    std::vector<directory_node*> held_;
};

}  // namespace voskarin::posix
