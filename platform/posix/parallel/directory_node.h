// One directory of a parallel sweep, from the moment a worker takes it
// until the writer has written it and its subtree, and the names of its
// subdirectories as its subdirectory pass finds them.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/sweep_counts.h"
#include "platform/dos_services.h"
#include "platform/posix/parallel/held_lines.h"
#include "platform/posix/process/without_memory.h"
#include "platform/posix/walk/directory_chain.h"
#include "platform/tree_walker.h"

namespace voskarin::posix {

// The names of a directory's subdirectories in listing order, each
// followed by a NUL, in blocks that are let go as their names are taken:
// a directory of many subdirectories holds their names and nothing more
// for each. The first block is small, each next one twice as large up to
// a bound, so a directory of few subdirectories holds little.
class name_blocks {
public:
    /// False when the name's room cannot be had.
    bool add(const char* name) {
        const size_t length = std::strlen(name) + 1;
        return or_when_out_of_memory(false, [&] {
            if (blocks_.empty() || blocks_.back().size() + length > blocks_.back().capacity()) {
                std::string block;
                block.reserve(next_block_bytes());
                blocks_.push_back(std::move(block));
            }
            blocks_.back().append(name, length);
            ++count_;
            return true;
        });
    }
    /// The names added, taken or not.
    size_t size() const { return count_; }
    /// Moves the next name not yet taken into `name`, whose room must
    /// hold any name, so nothing is allocated.
    void take_next(std::string& name) {
        const std::string& block = blocks_[block_];
        const size_t length = std::strlen(block.data() + at_);
        name.assign(block.data() + at_, length);
        at_ += length + 1;
        if (at_ < block.size()) return;
        std::string().swap(blocks_[block_]);
        ++block_;
        at_ = 0;
    }
    void clear() {
        std::vector<std::string>().swap(blocks_);
        count_ = block_ = at_ = 0;
    }

private:
    static constexpr size_t first_block_bytes = 2 * (max_entry_name + 1);
    static constexpr size_t largest_block_bytes = 64 * 1024;

    size_t next_block_bytes() const {
        return blocks_.empty() ? first_block_bytes : std::min(largest_block_bytes, 2 * blocks_.back().capacity());
    }

    std::vector<std::string> blocks_;
    size_t count_ = 0;
    size_t block_ = 0;  // of the next name to take
    size_t at_ = 0;     // in that block
};

struct directory_node {
    directory_node* parent = nullptr;
    size_t index = 0;  // among the parent's subdirectories
    std::string text;  // its full text, while subdirectories are to be opened
    // Its descriptor, held while subdirectories are to be opened, its
    // identity, its listing while it is swept, and its name in the parent
    // (with room for any name), to be reopened by.
    directory_level level;
    size_t depth = 0;                // below the drive root
    std::atomic<bool> ready{false};  // read and swept
    name_blocks subdirectories;      // until each is taken
    size_t subdirectory_count = 0;   // to sweep, once it is swept
    // The subdirectories taken and not yet let go, in listing order, each
    // holding the one taken after it: nodes are made only as they are
    // taken, and the writer lets each go once it is written.
    std::unique_ptr<directory_node> first_child;
    directory_node* last_child = nullptr;
    std::unique_ptr<directory_node> next_sibling;
    bool written = false;  // with its subdirectories: let go at its parent's next turn
    size_t next_to_take = 0;
    size_t next_to_write = 0;
    // Children being opened from fd now, and whether every child is
    // taken: the last child opened lets go of fd and text.
    std::atomic<size_t> opening{0};
    std::atomic<bool> all_taken{false};
    held_lines lines;
    held_lines closing;  // written after its subdirectories' lines
    sweep_counters counters;
    space_totals totals;

    // The children are let go one after the other, not each inside the
    // one before; a level held in the descriptor cache is released there.
    ~directory_node() {
        release_subtree();
        if (level.cache == nullptr && level.fd >= 0) close(level.fd);
    }
    void release_subtree() {
        while (first_child) first_child = std::move(first_child->next_sibling);
    }
};

// A node made outside the lock, with room for any name, so that taking a
// subdirectory under the lock allocates nothing. Null when the memory
// cannot be had.
inline std::unique_ptr<directory_node> new_node() {
    std::unique_ptr<directory_node> node(new (std::nothrow) directory_node);
    if (node && !or_when_out_of_memory(false, [&] {
            node->level.name.reserve(max_entry_name + 1);
            return true;
        }))
        node.reset();
    return node;
}

// Takes the first of a directory's children out of its list.
inline std::unique_ptr<directory_node> first_child_out(directory_node& node) {
    std::unique_ptr<directory_node> first = std::move(node.first_child);
    node.first_child = std::move(first->next_sibling);
    if (!node.first_child) node.last_child = nullptr;
    return first;
}

// The names of a directory's subdirectories; false once one cannot be
// kept, which leaves the rest.
class subdirectory_names final : public subdirectory_visitor {
public:
    explicit subdirectory_names(name_blocks& names) : names_(names) {}
    bool visit(const find_record& entry) override {
        kept_ = names_.add(entry.name);
        return kept_;
    }
    bool all_kept() const { return kept_; }

private:
    name_blocks& names_;
    bool kept_ = true;
};

}  // namespace voskarin::posix
