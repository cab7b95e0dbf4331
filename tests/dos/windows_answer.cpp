// A helper of the DOS tests: stays resident and answers the multiplex
// interrupt's "identify Windows" call (2Fh with AX=160Ah) as Windows 3.1
// in enhanced mode does: AX=0, the version in BX, the mode in CX. Every
// other call goes on to the handler that was there before.
#include "tests/dos/resident.h"

extern "C" void answer_as_windows();
extern "C" uint16_t multiplex_entry_point[2];

asm(R"(
    .pushsection .text.resident, "ax"
    .code16
    .globl answer_as_windows
answer_as_windows:
    cmpw $0x160A, %ax
    jne 1f
    xorw %ax, %ax
    movw $0x0A03, %bx
    movw $0x0003, %cx
    iretw
1:  ljmp *%cs:multiplex_entry_point

    .globl multiplex_entry_point
multiplex_entry_point:
    .word 0, 0
    .code16gcc
    .popsection
)");

// Hooks interrupt 2Fh and ends, keeping the program resident.
extern "C" [[gnu::used, gnu::externally_visible]] int dos_main() {
    voskarin::dos::hook_and_stay_resident(0x2F, multiplex_entry_point, answer_as_windows);
    return 0;
}
