/* One guest routine in one piece: its entry first, its code and constants after it, and no
 * writable data, since a twin is laid into the code image as words and nothing else. */
ENTRY(twin_entry)
SECTIONS
{
    .text : {
        twin_entry = .;
        KEEP(*(.text.entry))
        *(.text .text.*)
        *(.rodata .rodata.*)
    }
    .writable : { *(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON) }
    /DISCARD/ : { *(.comment) *(.pdr) *(.MIPS.abiflags) *(.reginfo) *(.gnu.attributes) *(.mdebug.*) *(.note.*) }
}
ASSERT(SIZEOF(.writable) == 0, "a guest twin keeps no writable data");
