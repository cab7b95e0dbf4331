/* A tiny-model .COM: code, data and stack in one 64 KiB segment, loaded
   by DOS at offset 100h behind the program segment prefix.

   The link makes an ELF file, from which objcopy takes the .COM image:
   ld writing the binary format itself resolves a reference to a text
   that several objects share (an inline variable, kept once) to 0. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

/* The program segment prefix is the first 256 bytes of the segment. */
program_segment_prefix = 0;

/* Room above the program for the memory of the directory levels and for
   the stack. A DOS path of at most 64 characters allows about 32 levels;
   each level holds a find record and its directory text (under 400 bytes
   together) and a small stack frame. With the entry's buffers (about
   4 KiB) and the reserve the allocator keeps for the stack, 24 KiB is
   ample. */
free_space_needed = 0x6000;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Nothing runs static constructors or destructors here. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    .fini_array : { *(.fini_array .fini_array.* .dtors .dtors.*) }
    .bss (NOLOAD) : {
        bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        bss_end = .;
    }
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}

ASSERT(SIZEOF(.init_array) == 0 && SIZEOF(.fini_array) == 0,
       "a global with a constructor or destructor: nothing would run it")
ASSERT(bss_end <= 0x10000 - free_space_needed,
       "the program leaves too little room for the directory levels and the stack")
