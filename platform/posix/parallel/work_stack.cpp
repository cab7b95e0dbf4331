#include "platform/posix/parallel/work_stack.h"

#include <algorithm>
#include <iterator>

#include "platform/posix/process/without_memory.h"

namespace voskarin::posix {

bool written_before(const directory_node& a, const directory_node& b) {
    const directory_node* x = &a;
    const directory_node* y = &b;
    for (; x->depth > y->depth; x = x->parent)
        if (x->parent == y) return true;
    for (; y->depth > x->depth; y = y->parent)
        if (y->parent == x) return false;
    if (x == y) return false;
    for (; x->parent != y->parent; x = x->parent, y = y->parent) {
    }
    return x->index < y->index;
}

// Workers take the work the writer will need first. Taken in the order
// directories happen to finish, the look-ahead would fill with later work
// while the writer sweeps what it waits for itself. A directory the stack
// has no room for is left to the writer, which takes the subdirectories
// no worker took.
bool work_stack::push_in_write_order(directory_node& node) {
    const auto place = std::partition_point(
        held_.begin(), held_.end(), [&node](const directory_node* held) { return written_before(node, *held); });
    return or_when_out_of_memory(false, [&] {
        held_.insert(place, &node);
        return true;
    });
}

// A directory leaves once its last subdirectory is taken.
void work_stack::leave(const directory_node& node) {
    for (auto place = held_.rbegin(); place != held_.rend(); ++place) {
        if (*place != &node) continue;
        held_.erase(std::next(place).base());
        return;
    }
}

}  // namespace voskarin::posix
