/* One code section and one data section at the addresses the tests run them at. */
ENTRY(sum_words)
SECTIONS {
    .text 0x80000000 : { *(.text .text.*) }
    .data 0x80004000 : { *(.rodata .rodata.* .data .data.* .sdata .sdata.* .sbss .sbss.* .bss .bss.* COMMON) }
    /DISCARD/ : { *(.MIPS.abiflags .reginfo .pdr .comment .note.* .gnu.attributes .mdebug.*) }
}
