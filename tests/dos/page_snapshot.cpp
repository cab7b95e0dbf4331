// A helper of the DOS tests: stays resident and, each time a program asks
// DOS to read standard input (function 3Fh on handle 0), first saves the
// screen into PAGE1.BIN, PAGE2.BIN, ... in the current directory, in the
// layout of SCREEN.BIN (the 80x25 cells, the cursor's column and row, its
// shape). So a test sees every help page as it stood when the program
// waited for a key.
#include "tests/dos/resident.h"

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

// Hooks interrupt 21h and ends, keeping the program resident.
extern "C" [[gnu::used, gnu::externally_visible]] int dos_main() {
    voskarin::dos::hook_and_stay_resident(0x21, dos_entry_point, save_screen_then_read);
    return 0;
}
