#include "platform/dos/nested_allocator.h"

namespace voskarin::dos {
namespace {

// What the calls below the deepest directory level need of the stack:
// the output formatter, DOS and the BIOS, and interrupts.
inline constexpr uintptr_t stack_reserve = 2048;

uintptr_t stack_pointer() {
    uint32_t pointer;
    asm volatile("movl %%esp, %0" : "=r"(pointer));
    return pointer;
}

size_t rounded_up(size_t bytes) { return (bytes + 3) & ~size_t(3); }

}  // namespace

void* nested_allocator::allocate(size_t bytes) {
    const size_t needed = sizeof(block_header) + rounded_up(bytes);
    const uintptr_t bottom = reinterpret_cast<uintptr_t>(top_);
    if (needed > stack_pointer() || bottom + needed + stack_reserve > stack_pointer()) return nullptr;
    auto* header = reinterpret_cast<block_header*>(top_);
    header->below = highest_;
    header->in_use = true;
    highest_ = header;
    top_ += needed;
    return header + 1;
}

void nested_allocator::release(void* block) {
    if (block == nullptr) return;
    (static_cast<block_header*>(block) - 1)->in_use = false;
    while (highest_ != nullptr && !highest_->in_use) {
        top_ = reinterpret_cast<char*>(highest_);
        highest_ = highest_->below;
    }
}

}  // namespace voskarin::dos
