// One directory of a parallel sweep, from the moment a worker takes it
// until the writer has written it and its subtree, and the names of its
// subdirectories as its subdirectory pass finds them.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/sweep_counts.h"
#include "platform/posix/parallel/held_lines.h"
#include "platform/posix/process/without_memory.h"
#include "platform/posix/walk/directory_chain.h"
#include "platform/tree_walker.h"

namespace voskarin::posix {

struct directory_node {
    directory_node* parent = nullptr;
    size_t index = 0;  // among the parent's subdirectories
    std::string name;  // in the parent, to reach it again
    std::string text;  // its full text, while subdirectories are to be opened
    // Its descriptor, held while subdirectories are to be opened, its
    // identity, and its listing while it is swept.
    directory_level level;
    size_t depth = 0;                // below the drive root
    std::atomic<bool> ready{false};  // read and swept
    std::vector<std::string> subdirectories;
    std::vector<std::unique_ptr<directory_node>> children;  // made as they are taken
    size_t next_to_take = 0;
    size_t next_to_write = 0;
    // Children being opened from fd now, and whether every child is
    // taken: the last child opened lets go of fd and text.
    std::atomic<size_t> opening{0};
    std::atomic<bool> all_taken{false};
    held_lines lines;
    sweep_counters counters;
    space_totals totals;
    uint16_t retry_count = no_file_tried;  // of its last file tried

    ~directory_node() {
        if (level.fd >= 0) close(level.fd);
    }
};

// The names of a directory's subdirectories; false once one cannot be
// kept, which leaves the rest.
class subdirectory_names final : public subdirectory_visitor {
public:
    explicit subdirectory_names(std::vector<std::string>& names) : names_(names) {}
    bool visit(const find_record& entry) override {
        kept_ = or_when_out_of_memory(false, [&] {
            names_.emplace_back(entry.name);
            return true;
        });
        return kept_;
    }
    bool all_kept() const { return kept_; }

private:
    std::vector<std::string>& names_;
    bool kept_ = true;
};

}  // namespace voskarin::posix
