/*
 * Holds a guest program as MIPS assembly text and makes from it, on the host, a bootable PS-X EXE,
 * a catalog row and a disc layout. The text and a generated sine table are assembled once into
 * words; Title wraps those words in an executable, hashes it and fills in its identity, and
 * discSpec sets the same bytes beside the data file. The words and the data file live in function
 * statics, so every Title shares them. The guest finds its own state at fixed offsets from
 * 0x800F0000, which have to agree with the Result and Row enums in the header, as its entry stubs
 * have to agree with the routine addresses there.
 */
#include "tests/support_title/synthetic_program.hpp"

#include <cmath>
#include <format>
#include <numbers>
#include <string>

#include "support/sha2.hpp"
#include "tests/support_exe/psx_exe_writer.hpp"
#include "tests/support_mips/mips_assembler.hpp"

namespace synthetic {

namespace {

// Registers kept across the program: s2 frames, s6 the I/O base, s7 the results block. The
// library stubs answer "failed" should the host ever leave them to run.
constexpr std::string_view kProgram = R"(
start:
    j     main
    nop

    .org 0x10
vsync:                                # VSync(mode)
    jr    $ra
    move  $v0, $zero
    .org 0x20
cd_search_file:                       # CdSearchFile(record, name)
    jr    $ra
    move  $v0, $zero
    .org 0x30
cd_read:                              # CdRead(sectors, buffer, mode)
    jr    $ra
    move  $v0, $zero
    .org 0x40
cd_read_sync:                         # CdReadSync(mode, result)
    jr    $ra
    li    $v0, -1
    .org 0x50
add_prim_call:                        # add_prim at a fixed address, for a native to replace
    j     add_prim
    nop
    .org 0x58                         # the draw section's routines at fixed addresses
begin_draw_call:
    j     begin_draw
    nop
    .org 0x60
draw_triangles_call:
    j     draw_triangles
    nop
    .org 0x68
link_logo_call:
    j     link_logo
    nop
    .org 0x70
end_draw_call:
    j     end_draw
    nop

    .org 0x80
main:
    lui   $s7, 0x800F
    lui   $s6, 0x1F80
    lui   $a0, 0x8010                 # InitHeap(0x80100000, 0x20000)
    lui   $a1, 0x0002
    jal   0x800000a0
    li    $t1, 0x39
    li    $a0, 0x2000                 # buffer = malloc(4 sectors)
    jal   0x800000a0
    li    $t1, 0x33
    move  $s0, $v0
    sw    $s0, 0x04($s7)
    la    $a0, file_name              # strlen(name)
    jal   0x800000a0
    li    $t1, 0x1b
    sw    $v0, 0x08($s7)
    addiu $a0, $s7, 0x40              # CdSearchFile(&record, name)
    la    $a1, file_name
    jal   cd_search_file
    nop
    sw    $v0, 0x0C($s7)
    beqz  $v0, gpu_setup
    nop
    lw    $s1, 0x44($s7)              # the file's size
    nop
    addiu $a0, $s1, 2047              # CdRead(its sectors, buffer, double speed)
    srl   $a0, $a0, 11
    move  $a1, $s0
    jal   cd_read
    li    $a2, 0x80
    sw    $v0, 0x10($s7)
    move  $a0, $zero                  # CdReadSync(0, 0)
    jal   cd_read_sync
    move  $a1, $zero
    sw    $v0, 0x14($s7)
    li    $t0, 5381                   # h = h * 33 + byte over the file's bytes
    move  $t1, $s0
    addu  $t2, $s0, $s1
sum:
    beq   $t1, $t2, summed
    nop
    lbu   $t3, 0($t1)
    sll   $t4, $t0, 5
    addu  $t0, $t4, $t0
    addu  $t0, $t0, $t3
    b     sum
    addiu $t1, $t1, 1
summed:
    sw    $t0, 0x18($s7)

gpu_setup:
    lui   $a0, 0x800F                 # InitPad(pad buffer 1, 0x22, pad buffer 2, 0x22); StartPad()
    ori   $a0, $a0, 0x0100
    li    $a1, 0x22
    addiu $a2, $a0, 0x40
    li    $a3, 0x22
    jal   0x800000b0
    li    $t1, 0x12
    jal   0x800000b0
    li    $t1, 0x13

    la    $a0, card_name              # fd = open(save, read): a save the last session left?
    li    $a1, 1
    jal   0x800000b0
    li    $t1, 0x32
    sw    $v0, 0x64($s7)
    bltz  $v0, card_create
    move  $s4, $v0
    move  $a0, $s4                    # read(fd, the save's copy, 128)
    addiu $a1, $s7, 0x80
    li    $a2, 128
    jal   0x800000b0
    li    $t1, 0x34
    b     card_close
    sw    $v0, 0x68($s7)
card_create:
    la    $a0, card_name              # fd = open(save, create one block for writing)
    lui   $a1, 1
    ori   $a1, $a1, 0x0202
    jal   0x800000b0
    li    $t1, 0x32
    sw    $v0, 0x6C($s7)
    bltz  $v0, card_done
    move  $s4, $v0
    move  $a0, $s4                    # write(fd, the program's first 128 bytes, 128)
    la    $a1, start
    li    $a2, 128
    jal   0x800000b0
    li    $t1, 0x35
    sw    $v0, 0x70($s7)
card_close:
    move  $a0, $s4                    # close(fd)
    jal   0x800000b0
    li    $t1, 0x36
card_done:

    lui   $a0, 0xF200                 # e = OpenEvent(0xF2000003, 2, mark mode, 0)
    ori   $a0, $a0, 0x0003
    li    $a1, 2
    li    $a2, 0x2000
    move  $a3, $zero
    jal   0x800000b0
    li    $t1, 0x08
    sw    $v0, 0x58($s7)
    move  $a0, $v0                    # EnableEvent(e)
    jal   0x800000b0
    li    $t1, 0x0c
    sw    $zero, 0x1814($s6)          # GP1: reset
    li    $t0, 0x08000001             # 320 x 240, NTSC, 15-bit
    sw    $t0, 0x1814($s6)
    li    $t0, 0x05000000             # display from VRAM 0,0
    sw    $t0, 0x1814($s6)
    li    $t0, 0x03000000             # display on
    sw    $t0, 0x1814($s6)
    li    $t0, 0x04000002             # DMA to GP0
    sw    $t0, 0x1814($s6)
    lui   $t0, 160                    # GTE: screen offset 160, 120; projection distance 256
    ctc2  $t0, $24
    lui   $t0, 120
    ctc2  $t0, $25
    li    $t0, 256
    ctc2  $t0, $26
    li    $t0, 0xC000                 # SPU on and unmuted, no transfer; main volume
    sh    $t0, 0x1DAA($s6)
    li    $t0, 0x3FFF
    sh    $t0, 0x1D80($s6)
    sh    $t0, 0x1D82($s6)
    li    $t0, 0x0200                 # the sample's 16 halfwords to sound RAM 0x1000, by hand
    sh    $t0, 0x1DA6($s6)
    la    $t1, sample
    li    $t2, 16
sample_halfword:
    lhu   $t0, 0($t1)
    addiu $t2, $t2, -1
    sh    $t0, 0x1DA8($s6)
    bnez  $t2, sample_halfword
    addiu $t1, $t1, 2
    jal   sound_write                 # the FIFO into sound RAM
    nop
    li    $t0, 0x1000                 # voice 1: both volumes and the pitch (44.1 kHz)
    sh    $t0, 0x1C10($s6)
    sh    $t0, 0x1C12($s6)
    sh    $t0, 0x1C14($s6)
    li    $t0, 0x0200                 # from the sample
    sh    $t0, 0x1C16($s6)
    li    $t0, 0x000F                 # the fastest attack to full, then a slow linear fall
    sh    $t0, 0x1C18($s6)
    li    $t0, 0x5800
    sh    $t0, 0x1C1A($s6)
    li    $t0, 0xFFFD                 # key off every other voice, as a game's sound set-up does
    sh    $t0, 0x1D8C($s6)
    li    $t0, 0x00FF
    sh    $t0, 0x1D8E($s6)
    li    $t0, 2                      # key on voice 1
    sh    $t0, 0x1D88($s6)

    lui   $t0, 0x800F                 # the logo's packet at 0x800F1200: its texture to VRAM 640,0,
                                      # then the sprite
    ori   $t0, $t0, 0x1200
    lui   $t1, 0xA000
    sw    $t1, 4($t0)
    li    $t1, 0x00000280
    sw    $t1, 8($t0)
    li    $t1, 0x00100010
    sw    $t1, 12($t0)
    move  $t2, $zero                  # texel i of 256 at x = i & 15, y = i >> 4
logo_texel:
    andi  $t3, $t2, 15
    srl   $t4, $t2, 4
    xor   $t3, $t3, $t4
    andi  $t3, $t3, 4
    bnez  $t3, logo_store             # a square left out: texel 0
    move  $t5, $zero
    li    $t5, 0x03FF
logo_store:
    sll   $t6, $t2, 1
    addu  $t6, $t6, $t0
    sh    $t5, 16($t6)
    addiu $t2, $t2, 1
    slti  $t3, $t2, 256
    bnez  $t3, logo_texel
    nop
    li    $t1, 0xE100050A             # draw mode: texture page 640,0, 15-bit
    sw    $t1, 528($t0)
    lui   $t1, 0x6500                 # a raw textured sprite at 272,16 of 16 x 16 from texel 0,0
    sw    $t1, 532($t0)
    li    $t1, 0x00100110
    sw    $t1, 536($t0)
    sw    $zero, 540($t0)
    li    $t1, 0x00100010
    sw    $t1, 544($t0)

    addiu $t0, $s7, 0x200             # the display buffers and their tables; the first frame draws
    lui   $t1, 0x800F                 # into buffer 0
    ori   $t1, $t1, 0x1000
    sw    $t1, 0x70($t0)
    ori   $t1, $t1, 0x1040
    sw    $t1, 0xE4($t0)
    addiu $t0, $t0, 0x74
    sw    $t0, 0x190($s7)
    lui   $t0, 0x8014                 # the packet area and the tables' length
    sw    $t0, 0x19C($s7)
    li    $t0, 16
    sw    $t0, 0x1A4($s7)

    lui   $t0, 0x8016                 # the motion table: row i a small triangle on a grid of 32
    move  $t1, $zero                  # columns, turned by i * 64
    la    $t2, small
    lui   $t3, 0x2060
    ori   $t3, $t3, 0xA0C0
init_row:
    sw    $zero, 0x00($t0)
    sw    $zero, 0x04($t0)
    sll   $t4, $t1, 6
    andi  $t4, $t4, 0xFFF
    sw    $t4, 0x08($t0)
    sw    $t2, 0x0C($t0)
    sw    $t3, 0x10($t0)
    andi  $t4, $t1, 31                # origin x = (i & 31) * 8 - 128
    sll   $t4, $t4, 3
    addiu $t4, $t4, -128
    sw    $t4, 0x14($t0)
    srl   $t4, $t1, 5                 # origin y = (i >> 5) * 3 - 96
    sll   $t5, $t4, 1
    addu  $t4, $t4, $t5
    addiu $t4, $t4, -96
    sw    $t4, 0x18($t0)
    sw    $zero, 0x1C($t0)
    addiu $t1, $t1, 1
    slti  $t4, $t1, 2048
    bnez  $t4, init_row
    addiu $t0, $t0, 0x20
    lui   $t0, 0x8016                 # rows 0 and 1: the large triangles, unturned at the centre
    sw    $zero, 0x08($t0)
    sw    $zero, 0x14($t0)
    sw    $zero, 0x18($t0)
    la    $t1, front
    sw    $t1, 0x0C($t0)
    sw    $zero, 0x28($t0)
    sw    $zero, 0x34($t0)
    sw    $zero, 0x38($t0)
    la    $t1, back
    sw    $t1, 0x2C($t0)
    lui   $t1, 0x2000
    ori   $t1, $t1, 0x00FF
    sw    $t1, 0x30($t0)

    li    $t0, 1
    sw    $t0, 0x00($s7)
    move  $s2, $zero

frame:
    addiu $s2, $s2, 1
    sw    $s2, 0x1C($s7)
    jal   vsync                       # VSync(-1): fields so far
    li    $a0, -1
    sw    $v0, 0x3C($s7)
    lhu   $t0, 0x102($s7)             # the buttons of pad buffer 1, as the BIOS left them
    nop
    sw    $t0, 0x60($s7)
    lw    $a0, 0x58($s7)              # TestEvent(e): was a field delivered since the last frame?
    jal   0x800000b0
    li    $t1, 0x0b
    lw    $t0, 0x5C($s7)
    nop
    addu  $t0, $t0, $v0
    sw    $t0, 0x5C($s7)
    andi  $t0, $s2, 511               # the frame number and its complement into the sound RAM trail
    addiu $t0, $t0, 0x0400            # at 0x2000 + (frame & 511) * 8
    sh    $t0, 0x1DA6($s6)
    sh    $s2, 0x1DA8($s6)
    srl   $t1, $s2, 16
    sh    $t1, 0x1DA8($s6)
    nor   $t1, $s2, $zero
    sh    $t1, 0x1DA8($s6)
    srl   $t1, $t1, 16
    jal   sound_write
    sh    $t1, 0x1DA8($s6)
    jal   advance_motion              # the frame's motion
    move  $a0, $s2

    lw    $t0, 0x190($s7)             # the draw section: into the display buffer not drawn last,
    addiu $t1, $s7, 0x200             # with its table and the packets from the area's start
    bne   $t0, $t1, buffer_chosen
    nop
    addiu $t1, $t1, 0x74
buffer_chosen:
    lw    $t2, 0x70($t1)
    lw    $t3, 0x19C($s7)
    lw    $t4, 0x1A4($s7)
    sw    $t2, 0x194($s7)
    sw    $t3, 0x198($s7)
    addu  $t4, $t2, $t4
    sw    $t4, 0x1A0($s7)
    sw    $t1, 0x190($s7)
    addiu $a0, $s7, 0x194             # begin_draw(table base, table end, packet cursor)
    addiu $a1, $s7, 0x1A0
    jal   begin_draw_call
    addiu $a2, $s7, 0x198
    lui   $a0, 0x8016                 # draw_triangles(motion table, row count)
    jal   draw_triangles_call
    addiu $a1, $s7, 0x180
    lw    $t0, 0x74($s7)              # the title screen: the logo, walked last, over the rest
    nop
    beqz  $t0, logo_hidden
    lui   $a0, 0x800F
    jal   link_logo_call
    ori   $a0, $a0, 0x1200
logo_hidden:
    jal   end_draw_call               # the table's head
    li    $a0, 1408

    sw    $v0, 0x10A0($s6)            # DMA2: the table to the GPU, linked list
    sw    $zero, 0x10A4($s6)
    li    $t0, 0x01000401
    sw    $t0, 0x10A8($s6)
    jal   vsync                       # VSync(0)
    move  $a0, $zero
    sw    $v0, 0x34($s7)
frame_wait:                           # and more fields until the frame has lasted its fields
    jal   vsync                       # VSync(-1)
    li    $a0, -1
    lw    $t0, 0x3C($s7)
    lw    $t1, 0x78($s7)
    subu  $t0, $v0, $t0
    sltu  $t0, $t0, $t1
    beqz  $t0, frame
    nop
    jal   vsync
    move  $a0, $zero
    b     frame_wait
    nop

# sound_write(): the SPU's manual write, which empties the FIFO into sound RAM at the transfer
# address; the rest of the SPU control stays as it was.
sound_write:
    lhu   $t0, 0x1DAA($s6)
    nop
    ori   $t0, $t0, 0x0010
    sh    $t0, 0x1DAA($s6)
    xori  $t0, $t0, 0x0010
    jr    $ra
    sh    $t0, 0x1DAA($s6)

# advance_motion(frame): every row drawn one pixel further right, back to 0 after 63, and turned by
# the angle step, the odd rows the other way; the row after them marked as the table's end; the
# front triangle's colour follows the frame.
advance_motion:
    lui   $t9, 0x800F
    lw    $t0, 0x180($t9)
    lw    $t1, 0x7C($t9)
    bnez  $t0, advance_counted
    nop
    li    $t0, 2
advance_counted:
    sltiu $t2, $t0, 2049
    bnez  $t2, advance_bounded
    nop
    li    $t0, 2048
advance_bounded:
    lui   $t2, 0x8016
    move  $t3, $zero
advance_row:
    lw    $t4, 0x00($t2)
    lhu   $t5, 0x08($t2)
    addiu $t4, $t4, 1
    andi  $t4, $t4, 63
    sw    $t4, 0x00($t2)
    andi  $t6, $t3, 1
    beqz  $t6, advance_turn
    move  $t7, $t1
    subu  $t7, $zero, $t1
advance_turn:
    addu  $t5, $t5, $t7
    andi  $t5, $t5, 0xFFF
    sh    $t5, 0x08($t2)
    sb    $zero, 0x1C($t2)
    addiu $t3, $t3, 1
    bne   $t3, $t0, advance_row
    addiu $t2, $t2, 0x20
    li    $t4, 1                      # the row after the last one drawn ends the table
    sb    $t4, 0x1C($t2)
    andi  $t0, $a0, 0xFF
    lui   $t1, 0x2040
    ori   $t1, $t1, 0x8000
    or    $t1, $t1, $t0
    lui   $t2, 0x8016
    jr    $ra
    sw    $t1, 0x10($t2)

# begin_draw(table-base cell, table-end cell, packet-cursor cell): the table cleared as DMA
# channel 6 would clear it (each entry links to the one below, the first ends the list), then the
# screen's clear from the cursor, linked at the last entry.
begin_draw:
    addiu $sp, $sp, -8
    sw    $ra, 0($sp)
    lw    $t0, 0($a0)
    lw    $t1, 0($a1)
    lui   $t2, 0x00FF
    ori   $t2, $t2, 0xFFFF
    sw    $t2, 0($t0)
    addiu $t3, $t0, 4
clear_entry:
    sltu  $t4, $t3, $t1
    beqz  $t4, table_cleared
    addiu $t5, $t3, -4
    and   $t5, $t5, $t2
    sw    $t5, 0($t3)
    b     clear_entry
    addiu $t3, $t3, 4
table_cleared:
    lw    $a0, 0($a2)
    nop
    addiu $t3, $a0, 32
    sw    $t3, 0($a2)
    li    $t3, 0xE1000400             # draw mode, may draw on the displayed area
    sw    $t3, 4($a0)
    lui   $t3, 0xE300                 # drawing area 0,0 - 319,239, offset 0,0
    sw    $t3, 8($a0)
    li    $t3, 0xE403BD3F
    sw    $t3, 12($a0)
    lui   $t3, 0xE500
    sw    $t3, 16($a0)
    li    $t3, 0x02302010             # clear 320 x 240
    sw    $t3, 20($a0)
    sw    $zero, 24($a0)
    li    $t3, 0x00F00140
    sw    $t3, 28($a0)
    subu  $a2, $t1, $t0               # the last entry: walked first
    srl   $a2, $a2, 2
    addiu $a2, $a2, -1
    jal   add_prim_call
    li    $a1, 7
    lw    $ra, 0($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8

# draw_triangles(motion table, row-count cell): each row's triangle turned by its angle about its
# origin and moved to origin + position, projected into a packet from the cursor and linked when
# it faces the viewer. Row 0's NCLIP and vertices and row 1's NCLIP go to the results.
draw_triangles:
    addiu $sp, $sp, -24
    sw    $ra, 0($sp)
    sw    $s0, 4($sp)
    sw    $s1, 8($sp)
    sw    $s4, 12($sp)
    sw    $s5, 16($sp)
    move  $s0, $a0
    lw    $s4, 0($a1)
    lui   $s5, 0x800F
    bnez  $s4, rows_counted
    move  $s1, $zero
    li    $s4, 2
rows_counted:
    sltiu $t0, $s4, 2049
    bnez  $t0, draw_row
    nop
    li    $s4, 2048
draw_row:
    lhu   $t0, 0x08($s0)              # the angle's sine and cosine
    la    $t1, sine
    andi  $t2, $t0, 0xFFF
    sll   $t2, $t2, 1
    addu  $t2, $t1, $t2
    lh    $t3, 0($t2)
    addiu $t4, $t0, 1024
    andi  $t4, $t4, 0xFFF
    sll   $t4, $t4, 1
    addu  $t4, $t1, $t4
    lh    $t4, 0($t4)
    subu  $t5, $zero, $t3             # the rotation: R11 = cos, R12 = -sin, R21 = sin, R22 = cos
    sll   $t5, $t5, 16
    andi  $t6, $t4, 0xFFFF
    or    $t6, $t6, $t5
    ctc2  $t6, $0
    sll   $t5, $t3, 16
    ctc2  $t5, $1
    andi  $t6, $t4, 0xFFFF
    ctc2  $t6, $2
    ctc2  $zero, $3
    li    $t6, 0x1000
    ctc2  $t6, $4
    lw    $t0, 0x00($s0)              # the translation: origin + position
    lw    $t1, 0x14($s0)
    lw    $t2, 0x04($s0)
    lw    $t3, 0x18($s0)
    addu  $t0, $t0, $t1
    ctc2  $t0, $5
    addu  $t2, $t2, $t3
    ctc2  $t2, $6
    ctc2  $zero, $7
    lw    $a1, 0x198($s5)             # the packet from the cursor
    lw    $a0, 0x0C($s0)
    addiu $t0, $a1, 20
    sw    $t0, 0x198($s5)
    jal   project
    lw    $a2, 0x10($s0)
    bnez  $s1, not_front
    nop
    sw    $v0, 0x20($s5)
    lw    $t0, 8($a1)
    lw    $t1, 12($a1)
    lw    $t2, 16($a1)
    sw    $t0, 0x28($s5)
    sw    $t1, 0x2C($s5)
    sw    $t2, 0x30($s5)
not_front:
    li    $t0, 1
    bne   $s1, $t0, not_back
    nop
    sw    $v0, 0x24($s5)
not_back:
    blez  $v0, row_culled             # linked only when it faces the viewer
    move  $a0, $a1
    li    $a1, 4
    jal   add_prim_call
    li    $a2, 1
row_culled:
    addiu $s1, $s1, 1
    bne   $s1, $s4, draw_row
    addiu $s0, $s0, 0x20
    lw    $ra, 0($sp)
    lw    $s0, 4($sp)
    lw    $s1, 8($sp)
    lw    $s4, 12($sp)
    lw    $s5, 16($sp)
    jr    $ra
    addiu $sp, $sp, 24

# link_logo(packet): the logo's upload and sprite at the first entry, walked last.
link_logo:
    li    $a1, 136
    j     add_prim
    move  $a2, $zero

# end_draw(bins) -> the table's head, its last entry.
end_draw:
    lui   $t0, 0x800F
    lw    $v0, 0x1A0($t0)
    nop
    jr    $ra
    addiu $v0, $v0, -4

# add_prim(packet, words, entry): links the packet in front of the list the entry holds in the
# table being drawn.
add_prim:
    lui   $t0, 0x800F
    lw    $t0, 0x194($t0)
    sll   $a2, $a2, 2
    addu  $t0, $t0, $a2
    lw    $t1, 0($t0)
    lui   $t2, 0x00FF
    ori   $t2, $t2, 0xFFFF
    and   $t3, $t1, $t2
    sll   $a1, $a1, 24
    or    $t3, $t3, $a1
    sw    $t3, 0($a0)
    and   $t4, $a0, $t2
    lui   $t5, 0xFF00
    and   $t1, $t1, $t5
    or    $t1, $t1, $t4
    jr    $ra
    sw    $t1, 0($t0)

# project(vertices, packet, command) -> NCLIP of the projected triangle; the packet receives
# the command and the three projected vertices.
project:
    lw    $t0, 0($a0)
    lw    $t1, 4($a0)
    lw    $t2, 8($a0)
    lw    $t3, 12($a0)
    lw    $t4, 16($a0)
    lw    $t5, 20($a0)
    mtc2  $t0, $0
    mtc2  $t1, $1
    mtc2  $t2, $2
    mtc2  $t3, $3
    mtc2  $t4, $4
    mtc2  $t5, $5
    nop
    nop
    c2    0x0280030                   # RTPT
    nop
    nop
    c2    0x1400006                   # NCLIP
    nop
    nop
    mfc2  $v0, $24
    mfc2  $t0, $12
    mfc2  $t1, $13
    mfc2  $t2, $14
    sw    $a2, 4($a1)
    sw    $t0, 8($a1)
    sw    $t1, 12($a1)
    jr    $ra
    sw    $t2, 16($a1)

    .align 2
front:
    .half -80, -60
    .word 256
    .half -20, -60
    .word 256
    .half -80, 0
    .word 256
back:
    .half 20, -60
    .word 256
    .half 20, 0
    .word 256
    .half 80, -60
    .word 256
small:
    .half -4, -4
    .word 256
    .half 4, -4
    .word 256
    .half -4, 4
    .word 256
file_name:
    .asciz "\\DATA\\SYNTH.DAT;1"
    .align 2
card_name:
    .asciz "bu00:SYNTHETIC"
    .align 2
sample:                               # ADPCM, shift 2: a block of +7s marked loop start, then a block
    .byte 0x02, 0x04                  # of -7s that ends the loop and repeats it
    .fill 14, 1, 0x77
    .byte 0x02, 0x03
    .fill 14, 1, 0x99
)";

// The sine table the program turns its rows with: 4096 halfwords from angle 0.
std::string sineTable() {
    // The label is what draw_triangles loads with la, so its name is tied to the assembly text
    // above. The alignment matters because the guest reads the entries with lh, which raises an
    // address error at an odd address; the directive keeps the table aligned whatever data is put
    // in front of it.
    std::string table = "    .align 2\nsine:\n";
    // Steps by 16 angles so that each pass writes one source line: 4096 / 16 = 256 lines, the last
    // one covering 4080 to 4095. The step has to stay equal to the inner loop's count, or angles
    // would be left out or written twice and every later entry would sit at the wrong offset.
    for (std::uint32_t angle = 0; angle < 4096; angle += 16) {
        // Each entry is two bytes, so angle a lies at sine + 2 * a and the table takes 8192 bytes.
        // The guest gets its cosine from the same table, a quarter turn on: for angle 3584 it
        // reads entry (3584 + 1024) & 0xFFF = 512, which holds 2896. That wrap works only while
        // the table covers exactly one whole turn.
        table += "    .half ";
        // The separator goes in front of every value but the first, so a line never ends in a
        // comma. Values are printed as signed decimals, from -4096 to 4096; the first line begins
        // 0, 6, 13, 19, 25.
        for (std::uint32_t i = 0; i < 16; ++i) table += std::format("{}{}", i == 0 ? "" : ", ", sine12(angle + i));
        table += "\n";
    }
    return table;
}

}  // namespace

// Gives the value the guest will find in its table, since sineTable prints this function's
// results. 4096 stands for 1.0, so the results run from -4096 to 4096 and fit a signed halfword:
// angle 0 gives 0, 512 gives 2896, 1024 gives 4096 and 3072 gives -4096. A change of scale or
// rounding here changes the guest's assembled words too, and with them the executable's digest.
std::int16_t sine12(std::uint32_t angle) {
    // The mask takes any angle into one turn, as the guest's andi with 0xFFF does before it
    // indexes the table. An in-between row's angle of 4096 therefore counts as 0, and 5120 becomes
    // 1024, a quarter turn of 0.25. Dividing by a power of two is exact in a double, so the only
    // inexact steps are the product with pi and the sine itself.
    const double turn = static_cast<double>(angle & 0xFFF) / 4096.0;
    // lround goes to the nearest integer where a plain cast would cut towards zero: angle 2 works
    // out at about 12.57 and is stored as 13, not 12. Rounding is also the same on both sides of
    // zero, so opposite angles keep opposite values, such as 13 for angle 2 and -13 for angle
    // 4094. The narrowing cast loses nothing, as the magnitude is at most 4096.
    return static_cast<std::int16_t>(std::lround(std::sin(turn * 2.0 * std::numbers::pi) * 4096.0));
}

// The reference stays valid until the process ends, and every caller sees the same words. Whatever
// the first call gets is kept: an empty result is not assembled again later. When editing the
// text, remember that the instruction after a jump or branch runs before the target does, so many
// calls pass their last argument there, and that the fixed stubs from 0x50 to 0x70 stand 8 bytes
// apart, just enough for a jump and its nop.
const std::vector<std::uint32_t>& programWords() {
    // Initialised on the first call only, even when several threads arrive together. The sine
    // table goes last so that its 8192 bytes shift no label of the program. kTextAddress has to be
    // the address the executable is loaded at, because jumps and la hold absolute addresses; with
    // it the .org 0x10 of vsync comes out at 0x80010010, which is kVSync.
    static const std::vector<std::uint32_t> words =
        psx::testing::assembleMips(std::string(kProgram) + sineTable(), kTextAddress);
    return words;
}

// Built once and shared, like the program's words, so the disc's copy and a checksum worked out on
// the host start from the same bytes. The guest rounds the size up to (5000 + 2047) >> 11 = 3
// sectors and reads them into a block of 0x2000 bytes it got from malloc; a file of more than four
// sectors would need a larger block in the assembly text as well.
const std::vector<std::uint8_t>& dataFile() {
    // The lambda is called on the spot, so the text is composed only when the static is first
    // initialised and the temporary string is gone afterwards.
    static const std::vector<std::uint8_t> bytes = [] {
        // Numbered lines, so that every position differs, cut to 5,000 bytes: three sectors, the
        // last one partly used, so that the read and the checksum have to agree on the size.
        std::string text;
        // Each line is 37 bytes long with its newline. After 135 lines the text holds 4995 bytes,
        // still short of 5000, so a 136th is added and the loop stops at 5032. The four-digit
        // number keeps the lines equally long.
        for (int line = 0; text.size() < 5000; ++line)
            text += std::format("line {:04} of the synthetic data file\n", line);
        text.resize(5000);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }();
    return bytes;
}

// The host's twin of the guest's sum loop; its result is to be compared with the word the guest
// leaves at kChecksum. The order of the bytes counts: 1, 2 gives 5859944 and 2, 1 gives 5859976.
// No bytes at all give the seed, 5381, as the guest's loop would too. The guest gets as far as
// storing a sum only when CdSearchFile answered something other than 0; otherwise it branches
// straight to its GPU set-up.
std::uint32_t checksumOf(const std::vector<std::uint8_t>& bytes) {
    // The same seed the guest loads into $t0 before its loop; the two have to be changed together.
    std::uint32_t h = 5381;
    // A first byte of 1 takes 5381 to 5381 * 33 + 1 = 177574. The guest reaches the same product
    // as (h << 5) + h. Unsigned 32-bit arithmetic wraps here just as addu does there, and the
    // bytes are taken as unsigned on both sides, here by their type and there by lbu, so values
    // from 128 up agree as well.
    for (const std::uint8_t byte : bytes) h = h * 33 + byte;
    return h;
}

// The members are initialised in the order the struct declares them, and each needs the one
// before: the digest hashes the finished executable, and the identity takes the digest and the
// executable's size. Reordering the declarations would read members not yet built. Entry, text
// address and stack are given to both the EXE header and the identity and have to match. The guest
// never sets $sp itself, so begin_draw and draw_triangles save their registers on the stack named
// here. The text size is what remains of the file after its header, not a count of the assembled
// words.
Title::Title(const TitleNames& names)
    : executable(psx::testing::makePsxExe({.entry = kEntry, .gp = 0, .textAddress = kTextAddress, .stackBase = kStack},
                                          std::span<const std::uint32_t>(programWords()))),
      digest(psx::host::sha256_hex(psx::host::sha256_digest(executable))),
      identity{.displayTitle = names.displayTitle,
               .serial = names.serial,
               .shortId = names.shortId,
               .executableSize = executable.size(),
               .expectedDigest = digest,
               .entry = kEntry,
               .globalPointer = 0,
               .textAddress = kTextAddress,
               .textSize = static_cast<std::uint32_t>(executable.size() - psx::testing::kExeHeaderBytes),
               .stackAddress = kStack,
               .stackOffset = 0,
               .discEnvVar = names.discVariable,
               .discFile = names.serial} {}

// Describes the disc afresh at each call, without changing the Title. The boot file is the very
// executable the constructor hashed, so the digest in the identity holds for what the disc boots.
psx::testing::DiscSpec Title::discSpec() const {
    psx::testing::DiscSpec spec;
    // The guest looks this file up as \DATA\SYNTH.DAT;1, the same path in the CD library's
    // spelling with backslashes and a version number. The name in the assembly text and
    // kDataFilePath have to change together, or the search finds nothing and the guest skips its
    // read and its checksum.
    spec.files.push_back({std::string(kDataFilePath), dataFile()});
    spec.boot = executable;
    // The boot file is named by the title's serial, the same string the constructor gives the
    // identity as its discFile, so two titles made from different names get differently named boot
    // files around the same program.
    spec.bootName = std::string(identity.serial);
    // One frame per hunk: of images this small, chdman 0.251 with its default hunk of 8 frames
    // makes one it cannot open again for about two contents in three.
    spec.hunkBytes = 2448;
    return spec;
}

}  // namespace synthetic
