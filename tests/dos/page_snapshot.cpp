// A helper of the DOS tests: stays resident and, each time a program asks
// DOS to read standard input (function 3Fh on handle 0), first saves the
// screen into PAGE1.BIN, PAGE2.BIN, ... in the current directory, in the
// layout of SCREEN.BIN (the 80x25 cells, the cursor's column and row, its
// shape). So a test sees every help page as it stood when the program
// waited for a key.
#include "../../platform/dos/interrupts.h"

extern "C" char bss_end[];
extern "C" void save_screen_then_read();
extern "C" uint16_t dos_entry_point[2];

asm(R"(
    .pushsection .text.resident, "ax"
    .code16
    .globl save_screen_then_read
save_screen_then_read:
    cmpb $0x3F, %ah
    jne 9f
    cmpw $0, %bx
    jne 9f
    pushaw
    pushw %ds
    movw %cs, %ax
    movw %ax, %ds
    incb page_digit
    movw $0x3C00, %ax
    xorw %cx, %cx
    movw $page_name, %dx
    int $0x21
    jc 8f
    movw %ax, %bx
    movw $0xB800, %ax
    xorw %dx, %dx
    movw $4000, %cx
    call 1f
    movw $0x40, %ax
    movw $0x50, %dx
    movw $2, %cx
    call 1f
    movw $0x40, %ax
    movw $0x60, %dx
    movw $2, %cx
    call 1f
    movb $0x3E, %ah
    int $0x21
8:  popw %ds
    popaw
9:  ljmp *%cs:dos_entry_point

    # Writes CX bytes from AX:DX to the file BX.
1:  pushw %ds
    movw %ax, %ds
    movb $0x40, %ah
    int $0x21
    popw %ds
    ret

    .globl dos_entry_point
dos_entry_point:
    .word 0, 0
page_name:
    .ascii "PAGE"
page_digit:
    .asciz "0.BIN"
    .code16gcc
    .popsection
)");

namespace {

using namespace voskarin::dos;

inline constexpr uint16_t dos_vector_offset = 0x21 * 4;

}  // namespace

// Hooks interrupt 21h and ends, keeping the program (the prefix up to the
// end of its data) resident.
extern "C" [[gnu::used, gnu::externally_visible]] int dos_main() {
    dos_entry_point[0] = far_word(0, dos_vector_offset);
    dos_entry_point[1] = far_word(0, dos_vector_offset + 2);
    registers hook{0x2521};
    hook.dx = near_offset(reinterpret_cast<const void*>(&save_screen_then_read));
    dos_call(hook);
    registers stay{0x3100};
    stay.dx = uint16_t((near_offset(bss_end) + 15) / 16);
    dos_call(stay);
    return 0;
}
