// Software interrupts and far memory, the two ways the program reaches
// DOS, the BIOS and video memory from its one near segment.
#pragma once

#include <cstdint>

namespace voskarin::dos {

// The general registers an interrupt takes and gives back.
struct registers {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t si = 0;
    uint16_t di = 0;
};

// Issues interrupt `number` with these registers and leaves in them what
// came back. Returns the carry flag, which DOS sets on failure. Some BIOS
// scroll routines lose BP, so it is kept around the call.
template <uint8_t number>
inline bool interrupt(registers& r) {
    bool carry;
    asm volatile("push %%bp\n\tint %[number]\n\tpop %%bp"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=@ccc"(carry)
                 : [number] "i"(number)
                 : "memory");
    return carry;
}

inline bool dos_call(registers& r) { return interrupt<0x21>(r); }

// The offset of a near object in the program's segment, as DOS takes it
// in DX, SI or DI.
inline uint16_t near_offset(const void* object) { return uint16_t(reinterpret_cast<uintptr_t>(object)); }

// A byte or word outside the program's segment, read through FS.
inline uint8_t far_byte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("mov %[segment], %%fs\n\tmovb %%fs:(%[offset]), %[value]"
                 : [value] "=q"(value)
                 : [segment] "r"(segment), [offset] "r"(uint32_t(offset))
                 : "memory");
    return value;
}

inline uint16_t far_word(uint16_t segment, uint16_t offset) {
    return uint16_t(far_byte(segment, offset) | far_byte(segment, uint16_t(offset + 1)) << 8);
}

// The first 256 bytes of the segment, placed at offset 0 by the linker.
extern "C" const volatile uint8_t program_segment_prefix[256];

}  // namespace voskarin::dos
