// For the resident helpers of the DOS tests: hook an interrupt and end,
// keeping the program resident.
#pragma once

#include <cstdint>

#include "platform/dos/services/interrupts.h"

extern "C" char bss_end[];

namespace voskarin::dos {

// Keeps the old handler's address in `chained` (offset, segment), for the
// new one to jump on to, and keeps the prefix up to the end of the data.
inline void hook_and_stay_resident(uint8_t vector, uint16_t chained[2], void (*handler)()) {
    const uint16_t vector_offset = uint16_t(vector * 4);
    chained[0] = far_word(0, vector_offset);
    chained[1] = far_word(0, vector_offset + 2);
    registers hook{uint16_t(0x2500 | vector)};
    hook.dx = near_offset(reinterpret_cast<const void*>(handler));
    dos_call(hook);
    registers stay{0x3100};
    stay.dx = uint16_t((near_offset(bss_end) + 15) / 16);
    dos_call(stay);
}

}  // namespace voskarin::dos
