/*
 * Writes a small MIPS program for each of three titles, assembles it and wraps it as an
 * executable. source() gathers chunks of assembly with their guest addresses: shared logging and
 * waiting routines, the routines of the row, the start-up code and a closing word. assembled()
 * then sorts and places them. Chunks reach each other by label, while the switches a test can set
 * are words at fixed addresses that the code reads as it runs. The logo hold is assembled apart as
 * an overlay. readLog() decodes what the guest's log_entry wrote.
 */
#include "tests/support_title/orvik_programs.hpp"

#include <algorithm>
#include <array>
#include <format>
#include <string>
#include <utility>

#include "provision/orvik_titles.hpp"
#include "tests/support_exe/psx_exe_writer.hpp"
#include "tests/support_mips/mips_assembler.hpp"
#include "tests/support_title/draw_pass_sources.hpp"
#include "tests/support_title/orvik1_terrain_level.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"
#include "titles/orvik1/facts.hpp"
#include "titles/orvik2/facts.hpp"
#include "titles/orvik3/facts.hpp"

namespace synthetic::orvik {

namespace {

constexpr std::uint32_t kText = 0x80010000;
// The draw prologue, then the gameplay steps that only log themselves.
constexpr std::array kGameplaySteps{0x80033C50u, 0x800521C0u, 0x80019300u, 0x80018908u,
                                    0x80019698u, 0x8002B9CCu, 0x80050BD0u, 0x800573C8u};

// What a title's program places where.
struct Places {
    std::uint32_t vsync = 0;
    std::uint32_t bootPrefix = 0;  // 0: the title runs no boot code of its own
    std::uint32_t update = 0;
    std::uint32_t draw = 0;
    // The boot prefix ends by storing valueA at probeA and valueC at probeC.
    std::uint32_t probeA = 0, valueA = 0, probeC = 0, valueC = 0;
    std::uint32_t fieldWord = kFields;  // the count each log entry carries
    const ::orvik::LogoHoldRecord* logoHolds = nullptr;
    // The return address of the fade-out loop's VSync call.
    std::uint32_t fadeOutSite = 0;
};

// The first title names just its VSync routine and field counter; bootPrefix stays 0, and its
// other routines come from addFirstTitle. A row other than 0 and 1 gets the third title's places.
Places placesOf(std::size_t row) {
    switch (row) {
    case 0:
        return {.vsync = orvik1::facts::kPlatform.vsync.vsyncAddress,
                .fieldWord = orvik1::facts::kPlatform.vsync.counterAddress};
    case 1: {
        const auto& d = orvik2::facts::kBootPrefix;
        const auto& p = orvik2::facts::kTitleScreen;
        return {orvik2::facts::kPlatform.vsync.vsyncAddress, d.bootPrefixEntry, d.updateRoutine, d.drawRoutine,
                p.addressA, p.valueA, p.addressC, p.expected, kFields, &d.logoHolds, d.fadeOutWaitSite};
    }
    default: {
        const auto& d = orvik3::facts::kBootPrefix;
        const auto& p = orvik3::facts::kTitleScreen;
        return {orvik3::facts::kPlatform.vsync.vsyncAddress, d.bootPrefixEntry, d.updateRoutine, d.drawRoutine,
                p.addressA, p.valueA, p.addressC, p.expected, kFields, &d.logoHolds, d.fadeOutWaitSite};
    }
    }
}

// Pieces of the program by address; the assembler places them in address order.
using Chunks = std::vector<std::pair<std::uint32_t, std::string>>;

std::string assembled(Chunks chunks) {
    // Sorted because .org moves forward, so a chunk must also end before the next begins. A chunk
    // at 0x80010200 lands at offset 0x200. With noreorder the assembler leaves delay slots to the
    // source: the instruction written after a jump or branch is the one that runs in its slot.
    std::ranges::sort(chunks, {}, &std::pair<std::uint32_t, std::string>::first);
    std::string text = "    .set noreorder\n";
    for (const auto& [address, body] : chunks) text += std::format("    .org 0x{:X}\n", address - kText) + body;
    return text;
}

// The start-up: clears one .bss word, takes the stack from a word pair in the image with a bias
// of -8, computes the heap size between the program and the stack, and calls the library's
// InitHeap thunk with the heap base in a0.
void addCrt0(Chunks& chunks, std::uint32_t entry) {
    chunks.emplace_back(0x80010120, R"(
stack_words:
    .word 0x801FFFF8, 0x80100000
)");
    // Calls BIOS function 0x39 through the table at 0xA0; the number is loaded in the delay slot
    // of the jump.
    chunks.emplace_back(0x80010140, R"(
libc_init:
    li    $t2, 0xA0
    jr    $t2
    li    $t1, 0x39
)");
    // The stack word 0x801FFFF8 less 8 gives sp 0x801FFFF0. Subtracting the second word,
    // 0x80100000, leaves 0xFFFF0, and taking off 0xD000 << 3 = 0x68000 gives the heap size 0x97FF0
    // in a1. The base in a0 is 0x68004, set in the call's delay slot. The words are read by
    // address, so stack_words must stay at 0x80010120.
    chunks.emplace_back(entry, R"(
crt0:
    lui   $t0, 0x8006
    ori   $t0, $t0, 0x8000
    sw    $zero, 0($t0)
    lui   $t1, 0x8007
    sltu  $at, $t0, $t1
    lui   $t2, 0x8001
    lw    $t3, 0x120($t2)
    lw    $t4, 0x124($t2)
    addiu $t3, $t3, -8
    or    $sp, $t3, $zero
    subu  $t5, $t3, $t4
    li    $t6, 0xD000
    sll   $t7, $t6, 3
    subu  $a1, $t5, $t7
    lui   $gp, 0x8006
    addiu $gp, $gp, 0x100
    jal   libc_init
    addiu $a0, $t7, 4
)");
}

// A stub that only logs its address: three words, so that stubs a few words apart fit.
std::string loggingStub(std::uint32_t address) {
    // j leaves ra alone, so logged returns straight to the stub's caller. The ori in the delay
    // slot completes t9 before logged reads it. The label is defined in addFirstTitle, so only the
    // first title can use these stubs.
    return std::format("    lui   $t9, 0x{:04X}\n    j     logged\n    ori   $t9, $t9, 0x{:04X}\n", address >> 16,
                       address & 0xFFFF);
}

std::string jumpStub(std::string_view label) { return std::format("    j     {}\n    nop\n", label); }

// A routine of the first title that logs its address and one argument register.
std::string argumentStub(std::string_view label, std::uint32_t address, std::string_view reg) {
    // Makes two log entries: the routine's address, then the register's value. The register goes
    // to the stack first because a0 is overwritten with the address, and reg may be a0 itself.
    // With 5 in a0, display_on logs 0x8005F6C8 and then 5.
    return std::format(R"(
{0}:
    addiu $sp, $sp, -16
    sw    $ra, 12($sp)
    sw    {3}, 8($sp)
    lui   $a0, 0x{1:04X}
    jal   log_entry
    ori   $a0, $a0, 0x{2:04X}
    lw    $a0, 8($sp)
    jal   log_entry
    nop
    lw    $ra, 12($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 16
)",
                       label, address >> 16, address & 0xFFFF, reg);
}

// The routines the first title's native boot and frame driver call. The update requests the
// field delta in kDeltaRequest, asks for a state switch while kStateSwitches counts down, leaves
// the game state kNextGameState and spins kUpdateSpin turns; the load-state routine moves the load
// stage on by one; the draw waits kDrawWaits fields.
void addFirstTitle(Chunks& chunks) {
    // Five words that the bodies below read at 0x8001010C to 0x8001011C: draw waits, delta
    // request, state switches left, next game state and spin turns. By default a draw waits one
    // field and the rest is zero.
    chunks.emplace_back(kDrawWaits, "    .word 1, 0, 0, 0, 0\n");
    for (const std::uint32_t address :
         {0x800122A8u, 0x80012460u, 0x800123C8u, 0x8005595Cu, 0x80012480u, 0x8001256Cu, 0x80062350u,
          0x80016914u, 0x8005FA28u, 0x8005F8F8u, 0x80060030u, 0x8001250Cu, 0x8005B7D8u, 0x8002D338u, 0x8002D170u,
          0x80064094u, 0x80016958u})
        chunks.emplace_back(address, loggingStub(address));
    // These addresses only jump to bodies placed elsewhere, in the chunk at 0x80010800 and, for
    // static_ctors, in addTerrainFrame, so a body's length does not depend on the room at its
    // address.
    chunks.emplace_back(0x8005B988, jumpStub("static_ctors"));
    chunks.emplace_back(0x80017F24, jumpStub("fade"));
    chunks.emplace_back(0x8005F6C8, jumpStub("display_on"));
    chunks.emplace_back(0x80014564, jumpStub("load_state"));
    chunks.emplace_back(0x8003385C, jumpStub("update1"));
    chunks.emplace_back(0x8001ED5C, jumpStub("draw1"));
    // With kStateSwitches at 2, two updates store 1 at 0x8007579C and the third stores 0. The draw
    // runs draw_passes and terrain_frame before its waits; both return at once while their switch
    // is 0. The wait count lives in s0 because wait_field overwrites temporaries, and the caller's
    // s0 is restored at the end.
    chunks.emplace_back(0x80010800, R"(
logged:                               # log(t9)
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    jal   log_entry
    move  $a0, $t9
    lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8
)" + argumentStub("fade", 0x80017F24, "$a2") +
                                         argumentStub("display_on", 0x8005F6C8, "$a0") + R"(
load_state:
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    lui   $a0, 0x8001
    jal   log_entry
    ori   $a0, $a0, 0x4564
    lui   $t0, %hi(0x80075864)
    lw    $t1, %lo(0x80075864)($t0)
    nop
    addiu $t1, $t1, 1
    sw    $t1, %lo(0x80075864)($t0)
    lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8

update1:
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    lui   $a0, 0x8003
    jal   log_entry
    ori   $a0, $a0, 0x385C
    lui   $t0, 0x8001
    lw    $t1, 0x110($t0)
    lui   $t2, %hi(0x80075760)
    sw    $t1, %lo(0x80075760)($t2)
    lw    $t1, 0x114($t0)
    move  $t3, $zero
    beqz  $t1, 1f
    nop
    addiu $t1, $t1, -1
    sw    $t1, 0x114($t0)
    li    $t3, 1
1:  lui   $t2, %hi(0x8007579C)
    sw    $t3, %lo(0x8007579C)($t2)
    lw    $t1, 0x118($t0)
    lui   $t2, %hi(0x800757D8)
    sw    $t1, %lo(0x800757D8)($t2)
    lw    $t1, 0x11C($t0)
    nop
2:  beqz  $t1, 3f
    nop
    b     2b
    addiu $t1, $t1, -1
3:  lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8

draw1:
    addiu $sp, $sp, -16
    sw    $ra, 12($sp)
    sw    $s0, 8($sp)
    lui   $a0, 0x8001
    jal   log_entry
    ori   $a0, $a0, 0xED5C
    jal   draw_passes
    nop
    jal   terrain_frame
    nop
    lui   $s0, 0x8001
    lw    $s0, 0x10C($s0)
    nop
1:  beqz  $s0, 2f
    nop
    jal   wait_field
    nop
    b     1b
    addiu $s0, $s0, -1
2:  lw    $s0, 8($sp)
    lw    $ra, 12($sp)
    addiu $sp, $sp, 16
    jr    $ra
    nop
)");
}

// The draw passes a draw runs while kDrawPasses is set. The bucket pairs are {tail, head}; a
// chain's packets link one to the next and its tail to 0xFFFFFF, each packet {0x03 << 24 | link,
// 0x20 << 24 | its index in the chain, 0, 0}. Bucket i of the eight holds (frame + i) & 3 packets,
// the front block (frame + 2) & 3; the record is record (frame & 3), the script (frame >> 2) & 3.
void addDrawPasses(Chunks& chunks) {
    using namespace draw_pass_sources;
    // kOrderingTable here comes from draw_pass_sources and is a routine's address, unlike the
    // table of the same name in orvik1_terrain. The check keeps these sources at the addresses the
    // title's facts give.
    static_assert(kOrderingTable == orvik1::facts::kOrderingTableRoutine &&
                  kTextBuilder == orvik1::facts::kTextBuilder && kDigitBuilder == orvik1::facts::kDigitBuilder &&
                  kCursorBuilder == orvik1::facts::kCursorBuilder);
    // The switch and the frame count. draw_passes uses the count before adding one, so the first
    // frame is 0.
    chunks.emplace_back(kDrawPasses, "    .word 0, 0\n");
    chunks.emplace_back(kFill, fillSource());
    chunks.emplace_back(kOrderingTable, orderingTableSource());
    chunks.emplace_back(kDigitBuilder, builderSource(kDigitByte, false));
    chunks.emplace_back(kTextBuilder, builderSource(kTextByte, true));
    chunks.emplace_back(kCursorBuilder, builderSource(kCursorByte, false));
    // In frame 5 the eight buckets hold 1, 2, 3, 0, 1, 2, 3 and 0 packets and the front block 3;
    // record 1 and script 1 are chosen. v1 is the packet cursor and is not reset between the two
    // dp_chains calls, so the front block's packets follow those of the buckets. An empty chain is
    // a pair of zeros. Each packet stores itself as the tail, which leaves the last one there. The
    // table and front pointers are set before the builders run.
    chunks.emplace_back(0x80011000, std::format(R"(
draw_passes:
    lui   $t0, 0x8001
    lw    $t1, 0x138($t0)
    nop
    beqz  $t1, dp_off
    nop
    addiu $sp, $sp, -16
    sw    $ra, 12($sp)
    sw    $s0, 8($sp)
    lw    $s0, 0x13C($t0)
    nop
    addiu $t1, $s0, 1
    sw    $t1, 0x13C($t0)
    li    $v1, 0x{2:08X}
    li    $a0, 0x{0:08X}
    li    $a1, 8
    jal   dp_chains
    move  $a2, $s0
    li    $a0, 0x{1:08X}
    li    $a1, 1
    jal   dp_chains
    addiu $a2, $s0, 2
    li    $t0, 0x{0:08X}
    lui   $t1, 0x8007
    sw    $t0, 0x5820($t1)
    li    $t0, 0x{1:08X}
    sw    $t0, 0x581C($t1)
    andi  $t2, $s0, 3
    li    $t3, 88
    multu $t2, $t3
    mflo  $t2
    li    $t0, 0x{3:08X}
    addu  $t0, $t0, $t2
    sw    $t0, 0x5710($t1)
    srl   $t2, $s0, 2
    andi  $t2, $t2, 3
    li    $t0, 0x{4:08X}
    sw    $t2, 0($t0)
    jal   0x{5:08X}
    nop
    jal   0x{6:08X}
    nop
    jal   0x{7:08X}
    nop
    jal   0x{8:08X}
    li    $a0, 8
    lw    $s0, 8($sp)
    lw    $ra, 12($sp)
    addiu $sp, $sp, 16
dp_off:
    jr    $ra
    nop

dp_chains:                            # a1 pairs from a0, chain i of (a2 + i) & 3 packets from v1
    move  $t0, $zero
dp_pair:
    addu  $t1, $a2, $t0
    andi  $t1, $t1, 3
    sll   $t2, $t0, 3
    addu  $t2, $a0, $t2
    sw    $zero, 0($t2)
    beqz  $t1, dp_next
    sw    $zero, 4($t2)
    sw    $v1, 4($t2)
    move  $t3, $zero
dp_packet:
    addiu $t4, $v1, 16
    li    $t5, 0xFFFFFF
    and   $t4, $t4, $t5
    addiu $t6, $t3, 1
    bne   $t6, $t1, 1f
    nop
    move  $t4, $t5
1:  lui   $t5, 0x0300
    or    $t4, $t4, $t5
    sw    $t4, 0($v1)
    lui   $t5, 0x2000
    or    $t5, $t5, $t3
    sw    $t5, 4($v1)
    sw    $zero, 8($v1)
    sw    $zero, 12($v1)
    sw    $v1, 0($t2)
    addiu $v1, $v1, 16
    bne   $t6, $t1, dp_packet
    move  $t3, $t6
dp_next:
    addiu $t0, $t0, 1
    bne   $t0, $a1, dp_pair
    nop
    jr    $ra
    nop
)",
                                                kDrawPassBuckets, kDrawPassFront, kDrawPassPackets, kDrawPassRecords,
                                                kBuilderScript, kTextBuilder, kCursorBuilder, kDigitBuilder,
                                                kOrderingTable));
}

// The terrain frame a draw runs while kTerrainDraws is set, through the game's structure of a
// gameplay draw, and the display-buffer records the static constructors lay. Each buffer record
// holds its packet start at +0x70, its table at +0x74 and its front chain block at +0x78.
void addTerrainFrame(Chunks& chunks) {
    namespace level = orvik1_terrain;
    // The first address is the prologue, which terrain_frame calls itself; gameplay_draw calls the
    // other seven, two of them under a condition.
    for (const std::uint32_t address : kGameplaySteps) chunks.emplace_back(address, loggingStub(address));
    chunks.emplace_back(0x800189F0, jumpStub("terrain_body"));
    // The switch at 0x80010150, the count of terrain frames, then one front chain pair for each
    // display buffer, whose addresses static_ctors puts into the buffer records.
    chunks.emplace_back(kTerrainDraws, "    .word 0, 0\nterrain_fronts:\n    .word 0, 0, 0, 0\n");
    // static_ctors leaves the second record current, so the first frame flips to the first record
    // and takes its packets from 0x800B0000, the next from 0x800D8000. The GPU is reset and its
    // display set up in the first frame only; the drawing area and the clear are sent each time.
    // terrain_body zeroes the 2048 eight-byte buckets and gives the front block one empty node
    // before the drawer runs. The DMA starts last, from the head that the ordering-table routine
    // returns in v0.
    chunks.emplace_back(0x80011800, std::format(R"(
terrain_frame:
    lui   $t0, 0x8001
    lw    $t1, 0x150($t0)
    nop
    beqz  $t1, tf_off
    nop
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    lw    $t1, 0x154($t0)
    nop
    addiu $t1, $t1, 1
    sw    $t1, 0x154($t0)
    lui   $t2, 0x1F80
    li    $t3, 1
    bne   $t1, $t3, tf_clear
    nop
    sw    $zero, 0x1814($t2)          # GP1: reset
    li    $t3, 0x08000002             # 512 x 240, NTSC, 15-bit
    sw    $t3, 0x1814($t2)
    li    $t3, 0x05000000             # display from VRAM 0,0
    sw    $t3, 0x1814($t2)
    li    $t3, 0x03000000             # display on
    sw    $t3, 0x1814($t2)
    li    $t3, 0x04000002             # DMA to GP0
    sw    $t3, 0x1814($t2)
tf_clear:
    li    $t3, 0xE1000400             # draw mode, may draw on the displayed area
    sw    $t3, 0x1810($t2)
    lui   $t3, 0xE300                 # drawing area 0,0 - 511,255, offset 0,0
    sw    $t3, 0x1810($t2)
    li    $t3, 0xE403FDFF
    sw    $t3, 0x1810($t2)
    lui   $t3, 0xE500
    sw    $t3, 0x1810($t2)
    li    $t3, 0x02201008             # clear 512 x 256
    sw    $t3, 0x1810($t2)
    sw    $zero, 0x1810($t2)
    li    $t3, 0x01000200
    sw    $t3, 0x1810($t2)
    jal   draw_globals
    nop
    jal   0x{0:08X}                   # the draw prologue
    nop
    jal   gameplay_draw
    nop
    jal   0x{1:08X}                   # the ordering-table routine: the head
    li    $a0, {2}
    lui   $t2, 0x1F80
    sw    $v0, 0x10A0($t2)            # DMA2: the table to the GPU, linked list
    sw    $zero, 0x10A4($t2)
    li    $t3, 0x01000401
    sw    $t3, 0x10A8($t2)
    lw    $ra, 4($sp)
    nop
    addiu $sp, $sp, 8
tf_off:
    jr    $ra
    nop

draw_globals:                         # the buffer that is not current becomes current
    lui   $t4, 0x8007
    lw    $t0, 0x5888($t4)
    li    $t1, 0x80076EE0
    bne   $t0, $t1, 1f
    move  $t2, $t1
    li    $t2, 0x80076F64
1:  sw    $t2, 0x5888($t4)
    sw    $zero, 0x58B0($t4)
    lw    $t3, 0x74($t2)
    nop
    sw    $t3, 0x5820($t4)            # the table
    lw    $t3, 0x78($t2)
    nop
    sw    $t3, 0x581C($t4)            # the front chain block
    lw    $t3, 0x70($t2)
    nop
    sw    $t3, 0x57B0($t4)            # the packet cursor
    li    $t5, 0x1C000
    addu  $t5, $t3, $t5
    sw    $t5, 0x56FC($t4)            # the packet area
    sw    $t5, 0x5710($t4)
    jr    $ra
    sw    $t5, 0x5780($t4)

gameplay_draw:                        # the steps, each under the game's condition
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    jal   0x800521C0
    nop
    lui   $t0, 0x8007
    lw    $t1, 0x5690($t0)
    nop
    bnez  $t1, 1f
    nop
    jal   0x80019300
    nop
1:  lui   $t0, 0x8007
    lw    $t1, 0x5714($t0)
    nop
    beqz  $t1, 2f
    nop
    jal   0x80018908
    nop
2:  jal   0x80019698
    nop
    jal   0x8002B9CC
    nop
    jal   0x80050BD0
    nop
    jal   0x800573C8
    nop
    jal   0x800189F0
    nop
    lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8

terrain_body:                         # the body's last step: the level into the current table
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    lui   $t4, 0x8007
    lw    $t2, 0x5820($t4)
    li    $t3, {3}
    addu  $t3, $t2, $t3
tb_bucket:
    sw    $zero, 0($t2)
    addiu $t2, $t2, 4
    bne   $t2, $t3, tb_bucket
    nop
    lw    $t5, 0x57B0($t4)            # an empty node ends the front block
    lw    $t2, 0x581C($t4)
    li    $t3, 0x00FFFFFF
    sw    $t3, 0($t5)
    sw    $t5, 0($t2)
    sw    $t5, 4($t2)
    addiu $t5, $t5, 4
    sw    $t5, 0x57B0($t4)
    lui   $t0, 0x8001
    lw    $t1, 0x150($t0)
    nop
    beqz  $t1, 1f
    nop
    jal   0x{4:08X}                   # the terrain drawer, every sector
    li    $a0, -1
1:  lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8

static_ctors:                         # the game's static constructors lay the buffer records
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    lui   $a0, 0x8005
    jal   log_entry
    ori   $a0, $a0, 0xB988
    la    $t2, terrain_fronts
    li    $t0, 0x80076EE0
    li    $t1, 0x{5:08X}
    sw    $t1, 0x70($t0)
    li    $t1, 0x{6:08X}
    sw    $t1, 0x74($t0)
    sw    $t2, 0x78($t0)
    li    $t0, 0x80076F64
    li    $t1, 0x{7:08X}
    sw    $t1, 0x70($t0)
    li    $t1, 0x{8:08X}
    sw    $t1, 0x74($t0)
    addiu $t2, $t2, 8
    sw    $t2, 0x78($t0)
    lui   $t1, 0x8007
    sw    $t0, 0x5888($t1)
    lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8
)",
                                                kGameplaySteps.front(), orvik1::facts::kOrderingTableRoutine,
                                                level::kBuckets, 8 * level::kBuckets,
                                                orvik1::facts::kTerrainViewport.record.native.entry,
                                                level::kPacketBuffer, level::kOrderingTable,
                                                level::kSecondPacketBuffer, level::kSecondOrderingTable));
}

// The first logo hold, in the boot code's overlay beyond the executable: the start is the field
// counter when the hold begins, kept where the game keeps it, and every field waits at the hold's
// resume address, counts itself in the field counter (as the game's VSync callback does) and
// ends the hold once its length has passed.
// The linker places the overlay's text on a 16-byte boundary.
std::uint32_t logoHoldBase(const ::orvik::LogoHoldRecord& record) {
    // Leaves at least 0x78 bytes for the code ahead of hold_wait. A resume address ending in 0x9F4
    // gives a base ending in 0x970.
    return (record.holds.front().resumeAddress - 0x80) & ~0xFu;
}

std::string logoHoldSource(const ::orvik::LogoHoldRecord& record, std::uint32_t vsync) {
    const ::orvik::LogoHold& hold = record.holds.front();
    // The start is kept in a guest word or, when startWord is 0, in startRegister. Both strings
    // test the same condition, so takeStart reads back what keepStart stored.
    const std::string keepStart =
        record.startWord != 0 ? std::format("    li    $t3, 0x{:08X}\n    sw    $t2, 0($t3)\n", record.startWord)
                              : std::format("    move  ${}, $t2\n", record.startRegister);
    const std::string takeStart =
        record.startWord != 0 ? std::format("    li    $t3, 0x{:08X}\n    lw    $t4, 0($t3)\n    nop\n", record.startWord)
                              : std::format("    move  $t4, ${}\n", record.startRegister);
    // The .org puts hold_wait 8 bytes before the resume address: the call and its delay slot fill
    // them, so VSync returns exactly there. The hold goes on while counter minus start is below
    // the length; with length 3 the differences are 1, 2 and 3, so three fields are waited. The
    // subtraction is unsigned and still works when the counter wraps. The overlay cannot see the
    // program's labels, so it calls log_entry and VSync by address. While the word at 0x80010128
    // is 0 it returns at once.
    return std::format(R"(
logo_hold:
    lui   $t0, 0x8001
    lw    $t0, 0x128($t0)
    nop
    beqz  $t0, 2f
    nop
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    li    $t1, 0x{0:08X}
    lw    $t2, 0($t1)
    nop
{1}hold_field:
    li    $a0, 0x{2:08X}
    jal   0x80010200
    nop
    b     hold_wait
    nop
2:  jr    $ra
    nop
    .org 0x{6:X}
hold_wait:
    jal   0x{3:08X}
    move  $a0, $zero
    li    $t1, 0x{0:08X}
    lw    $t2, 0($t1)
    nop
    addiu $t2, $t2, 1
    sw    $t2, 0($t1)
    lui   $t0, 0x8001
    lw    $t3, 0x108($t0)
    nop
    addiu $t3, $t3, 1
    sw    $t3, 0x108($t0)
{4}    subu  $t2, $t2, $t4
    sltiu $t2, $t2, {5}
    bnez  $t2, hold_field
    nop
    lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8
)",
                       record.fieldCounterWord, keepStart, hold.resumeAddress, vsync, takeStart, hold.length,
                       hold.resumeAddress - 8 - logoHoldBase(record));
}

// The fade-out loop: s0 counts its fields from 0, each waited at the fade-out wait site, until it
// has passed 15.
void addFadeOut(Chunks& chunks, std::uint32_t site) {
    // This part has to end within 0x38 bytes, where fade_wait begins. It saves the caller's s0 and
    // logs the wait site once per field.
    chunks.emplace_back(site - 0x40, std::format(R"(
fade_out:
    addiu $sp, $sp, -16
    sw    $ra, 12($sp)
    sw    $s0, 8($sp)
    move  $s0, $zero
fade_field:
    li    $a0, 0x{0:08X}
    jal   log_entry
    nop
    b     fade_wait
    nop
)",
                                                 site));
    // As in the logo hold, the call starts 8 bytes before the site so that it returns there. s0 is
    // 0 to 15 during the waits and the loop ends when it reaches 16, so sixteen fields are waited
    // and logged.
    chunks.emplace_back(site - 8, R"(
fade_wait:
    jal   vsync
    move  $a0, $zero
    lui   $t0, 0x8001
    lw    $t1, 0x108($t0)
    nop
    addiu $t1, $t1, 1
    sw    $t1, 0x108($t0)
    addiu $s0, $s0, 1
    sltiu $t2, $s0, 16
    bnez  $t2, fade_field
    nop
    lw    $s0, 8($sp)
    lw    $ra, 12($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 16
)");
}

std::string source(std::size_t row, const psx::host::TitleIdentity& identity) {
    const Places at = placesOf(row);
    Chunks chunks;
    // Boot fields, waits per update and the running count of fields waited; Machine::boot
    // overwrites the first two.
    chunks.emplace_back(kBootFields, "    .word 3, 0, 0\n");
    // Two requests, both off: the first word turns on the logo hold, the second asks the update
    // for one fade-out.
    chunks.emplace_back(kLogoHold, "    .word 0, 0\n");
    // An address and the value that the update stores there on each run; address 0 means no store.
    chunks.emplace_back(kUpdateStoreAddress, "    .word 0, 0\n");
    // Appends a0 and the field count to the log at 0x80100000, whose first word is the entry
    // count. Entry n lies at offset 4 + 8n, a layout readLog relies on. Once kLogCapacity entries
    // are in, further ones are dropped. It changes only t0 to t3, so a0 survives.
    chunks.emplace_back(0x80010200, std::format(R"(
log_entry:                            # log(a0 = address)
    lui   $t0, 0x8010
    lw    $t1, 0($t0)
    li    $t2, {0}
    sltu  $t3, $t1, $t2
    beqz  $t3, 1f
    sll   $t2, $t1, 3
    addu  $t2, $t2, $t0
    sw    $a0, 4($t2)
    lui   $t3, %hi(0x{1:08X})
    lw    $t3, %lo(0x{1:08X})($t3)
    nop
    sw    $t3, 8($t2)
    addiu $t1, $t1, 1
    sw    $t1, 0($t0)
1:  jr    $ra
    nop
)",
                                                kLogCapacity, at.fieldWord));
    chunks.emplace_back(0x80010300, R"(
wait_field:                           # VSync(0), then one more field waited
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    jal   vsync
    move  $a0, $zero
    lui   $t0, 0x8001
    lw    $t1, 0x108($t0)
    nop
    addiu $t1, $t1, 1
    sw    $t1, 0x108($t0)
    lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8
)");
    chunks.emplace_back(kDebugEntry, R"(
debug_entry:
    j     log_entry
    nop
)");
    if (at.bootPrefix != 0) {
        chunks.emplace_back(at.draw, std::format(R"(
draw:
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    lui   $a0, 0x{0:04X}
    jal   log_entry
    ori   $a0, $a0, 0x{1:04X}
    jal   wait_field
    nop
    lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8
)",
                                                 at.draw >> 16, at.draw & 0xFFFF));
        // kBootFields must be at least 1, because the count is tested only after a turn. With 3
        // the prefix logs itself three times and waits three fields. It then calls the logo hold
        // at its overlay base, so the overlay must be in memory by that time. The probe words are
        // written last, after all the waits.
        chunks.emplace_back(at.bootPrefix, std::format(R"(
boot_prefix:
    addiu $sp, $sp, -16
    sw    $ra, 12($sp)
    sw    $s0, 8($sp)
    lui   $s0, 0x8001
    lw    $s0, 0x100($s0)
    nop
1:  lui   $a0, 0x{0:04X}
    jal   log_entry
    ori   $a0, $a0, 0x{1:04X}
    jal   wait_field
    addiu $s0, $s0, -1
    bnez  $s0, 1b
    nop
    jal   0x{6:08X}
    nop
    li    $t0, {2}
    lui   $t1, %hi(0x{3:08X})
    sw    $t0, %lo(0x{3:08X})($t1)
    li    $t0, {4}
    lui   $t1, %hi(0x{5:08X})
    sw    $t0, %lo(0x{5:08X})($t1)
    lw    $s0, 8($sp)
    lw    $ra, 12($sp)
    addiu $sp, $sp, 16
    jr    $ra
    nop
)",
                                                       at.bootPrefix >> 16, at.bootPrefix & 0xFFFF, at.valueA,
                                                       at.probeA, at.valueC, at.probeC, logoHoldBase(*at.logoHolds)));
        // The optional store comes first and the kUpdateWaits fields are waited last. The fade-out
        // request is cleared in the delay slot of the call, so one request gives one fade-out.
        chunks.emplace_back(at.update, std::format(R"(
update:
    addiu $sp, $sp, -16
    sw    $ra, 12($sp)
    sw    $s0, 8($sp)
    lui   $a0, 0x{0:04X}
    jal   log_entry
    ori   $a0, $a0, 0x{1:04X}
    lui   $t0, 0x8001
    lw    $t1, 0x130($t0)
    lw    $t2, 0x134($t0)
    beqz  $t1, 4f
    nop
    sw    $t2, 0($t1)
4:  lw    $t1, 0x12C($t0)
    nop
    beqz  $t1, 3f
    nop
    jal   fade_out
    sw    $zero, 0x12C($t0)
3:  lui   $s0, 0x8001
    lw    $s0, 0x104($s0)
    nop
1:  beqz  $s0, 2f
    nop
    jal   wait_field
    nop
    b     1b
    addiu $s0, $s0, -1
2:  lw    $s0, 8($sp)
    lw    $ra, 12($sp)
    addiu $sp, $sp, 16
    jr    $ra
    nop
)",
                                                   at.update >> 16, at.update & 0xFFFF));
        addFadeOut(chunks, at.fadeOutSite);
    }
    // The three go together: the first title's draw calls labels from the other two, and its
    // static_ctors stub jumps into the last.
    if (row == 0) {
        addFirstTitle(chunks);
        addDrawPasses(chunks);
        addTerrainFrame(chunks);
    }
    addCrt0(chunks, identity.entry);
    chunks.emplace_back(at.vsync, R"(
vsync:                                # served on the host
    jr    $ra
    move  $v0, $zero
)");
    // A word at the very end stretches the text to the size in the title's identity.
    chunks.emplace_back(kText + identity.textSize - 4, "    .word 0\n");
    return assembled(std::move(chunks));
}

}  // namespace

Program makeProgram(std::size_t row) {
    const psx::host::TitleIdentity& identity = psx::host::orvik_titles()[row];
    Program program{.identity = &identity, .executable = {}, .overlayAddress = 0, .overlay = {}};
    const std::vector<std::uint32_t> words = psx::testing::assembleMips(source(row, identity), kText);
    // When the assembler yields no words, the program goes back with its executable still empty.
    if (words.empty()) return program;
    program.executable = psx::testing::makePsxExe(
        {.entry = identity.entry, .gp = 0, .textAddress = identity.textAddress, .stackBase = identity.stackAddress},
        std::span<const std::uint32_t>(words));
    const Places at = placesOf(row);
    // boot_prefix calls the overlay at the same logoHoldBase that it is assembled for here, so the
    // two must keep using one function. The first title has no holds and gets no overlay.
    if (at.logoHolds != nullptr) {
        program.overlayAddress = logoHoldBase(*at.logoHolds);
        program.overlay = psx::testing::assembleMips(logoHoldSource(*at.logoHolds, at.vsync), program.overlayAddress);
    }
    return program;
}

std::vector<LogEntry> readLog(std::span<const std::uint8_t> ram) {
    auto word = [&](std::uint32_t address) {
        // Drops the segment bits to get an offset into 2 MiB of RAM: 0x80100000 becomes 0x100000.
        // The bytes are little-endian.
        const std::uint32_t at = address & 0x1FFFFF;
        return static_cast<std::uint32_t>(ram[at] | ram[at + 1] << 8 | ram[at + 2] << 16 | ram[at + 3] << 24);
    };
    const std::uint32_t count = std::min(word(kLog), kLogCapacity);
    std::vector<LogEntry> log;
    for (std::uint32_t i = 0; i < count; ++i) log.push_back({word(kLog + 4 + 8 * i), word(kLog + 8 + 8 * i)});
    return log;
}

}  // namespace synthetic::orvik
