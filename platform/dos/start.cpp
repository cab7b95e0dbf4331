// Start-up of a .COM program of this build: DOS jumps to offset 100h with
// CS = DS = ES = SS on the program segment prefix. Before any C++ runs
// the processor must be an 80386 (the code uses 32-bit registers), the
// whole 64 KiB segment must be there for data and stack, and the BSS must
// be zeroed, which DOS does not do. Then dos_main runs, and what it
// returns is the exit status.

asm(R"(
    .pushsection .text.entry, "ax"
    .globl _start
_start:
    cld
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es

    # An 8086 keeps flag bits 12-15 set, an 80286 in real mode keeps bits
    # 12-14 clear; an 80386 lets a program change both. Only 16-bit
    # instructions until this is known.
    pushfw
    popw %cx
    movw %cx, %ax
    andw $0x0FFF, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je 2f
    movw %cx, %ax
    orw $0x7000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    pushw %cx
    popfw
    testw $0x7000, %ax
    jz 2f

    # Word 2 of the prefix is the segment just past the memory DOS gave.
    movw %cs, %ax
    movw 2, %bx
    subw %ax, %bx
    cmpw $0x1000, %bx
    jb 3f
    movl $0xFFFC, %esp

    movw $bss_start, %di
    movw $bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb

    calll dos_main
    movb $0x4C, %ah
    int $0x21

2:  movw $needs_80386, %dx
    jmp 4f
3:  movw $needs_64_kib, %dx
4:  movb $0x09, %ah
    int $0x21
    movw $0x4CFF, %ax
    int $0x21
    .popsection

    .pushsection .rodata.entry, "a"
needs_80386:
    .ascii "This program needs an 80386 or later processor.\r\n$"
needs_64_kib:
    .ascii "This program needs 64 KiB of free memory.\r\n$"
    .popsection
)");
