// A helper of the DOS tests: stays resident and makes Delete File (21h
// with AH=41h) refuse a file whose read-only bit is set, with error 5
// (access denied), as MS-DOS does; the emulators delete such files. The
// attributes are asked of DOS first (4300h, the same name in DS:DX). Every
// other call, and every deletion of a file that is not read-only, goes on
// to the handler that was there before.
#include "tests/dos/resident.h"

extern "C" void refuse_read_only();
extern "C" uint16_t dos_entry_point[2];

asm(R"(
    .pushsection .text.resident, "ax"
    .code16
    .globl refuse_read_only
refuse_read_only:
    cmpb $0x41, %ah
    jne 2f
    pushw %ax
    pushw %cx
    movw $0x4300, %ax
    pushfw
    lcallw *%cs:dos_entry_point
    jc 1f
    testb $0x01, %cl
    jz 1f
    popw %cx
    popw %ax
    movw $5, %ax
    # The carry flag of the caller's flags, which IRET takes back.
    pushw %bp
    movw %sp, %bp
    orw $0x0001, 6(%bp)
    popw %bp
    iretw
1:  popw %cx
    popw %ax
2:  ljmp *%cs:dos_entry_point

    .globl dos_entry_point
dos_entry_point:
    .word 0, 0
    .code16gcc
    .popsection
)");

// Hooks interrupt 21h and ends, keeping the program resident.
extern "C" [[gnu::used, gnu::externally_visible]] int dos_main() {
    voskarin::dos::hook_and_stay_resident(0x21, dos_entry_point, refuse_read_only);
    return 0;
}
