// Memory for the texts and find records of a run, taken from the free
// space between the end of the program's data and its stack. The core's
// allocations are strictly nested (each directory level gives back its
// own before it returns), so blocks are piled one above the other, and a
// block given back is reused once every block above it is given back too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace voskarin::dos {

class nested_allocator {
public:
    /// Piles blocks from `bottom` upwards, never closer to the stack than
    /// a reserve for the deepest calls made below a directory level.
    explicit nested_allocator(void* bottom) : top_(static_cast<char*>(bottom)) {}

    /// Null when the block would come too close to the stack.
    void* allocate(size_t bytes);
    /// Takes a block from allocate, or null.
    void release(void* block);

private:
    struct block_header {
        block_header* below;
        bool in_use;
    };

    char* top_;
    block_header* highest_ = nullptr;
};

}  // namespace voskarin::dos
