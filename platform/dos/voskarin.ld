/* A tiny-model .COM: code, data and stack in one 64 KiB segment, loaded
   by DOS at offset 100h behind the program segment prefix.

   The link makes an ELF file, from which objcopy takes the .COM image:
   ld writing the binary format itself resolves a reference to a text
   that several objects share (an inline variable, kept once) to 0. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

/* The program segment prefix is the first 256 bytes of the segment. */
program_segment_prefix = 0;

/* Room above the program for the copy of the environment (at most
   32 KiB), the memory of the directory levels and the stack. Each level
   takes about 400 bytes: a find record, its directory text and a small
   stack frame. Beside a full environment these 8 KiB, less the entry's
   buffers and the reserve the allocator keeps for the stack, still allow
   about a dozen levels; with a usual environment of a few hundred bytes
   there is room for more levels than any DOS path allows. A level with no
   room left is not searched, with a warning. */
free_space_needed = 0x8000 + 0x2000;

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
