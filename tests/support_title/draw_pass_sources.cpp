#include "tests/support_title/draw_pass_sources.hpp"

#include <format>
#include <string_view>

namespace draw_pass_sources {

namespace {

// Joins the chains of the pairs from $t1 on, while the loop test holds, and then of the pair at
// $t3, tail to head into one list ended by the link 0xFFFFFF; v0 = its first packet. The set-up
// loads $t1, $t3 and whatever the loop test reads; labels carry the routine's prefix.
std::string chainJoinSource(std::string_view prefix, std::string_view setUp, std::string_view loopTest) {
    return std::format(R"(
        .set noreorder
        .set noat
{0}routine:
        move $t0, $ra
{1}
        move $v0, $zero
        move $t4, $zero
{0}pairs:
{2}
        nop
        bal {0}link_pair
        move $a0, $t1
        b {0}pairs
        addiu $t1, $t1, 8
{0}pairs_done:
        bal {0}link_pair
        move $a0, $t3
        beq $t4, $zero, {0}done
        nop
        lw $t7, 0($t4)
        lui $t8, 0xFF00
        and $t7, $t7, $t8
        lui $t8, 0x00FF
        ori $t8, $t8, 0xFFFF
        or $t7, $t7, $t8
        sw $t7, 0($t4)
{0}done:
        move $ra, $t0
        jr $ra
        nop
# a0 = a pair: its chain goes behind the previous tail t4, or starts the list in v0.
{0}link_pair:
        lw $t5, 4($a0)
        lw $t6, 0($a0)
        beq $t5, $zero, {0}pair_done
        nop
        bne $t4, $zero, {0}pair_link
        nop
        b {0}pair_linked
        move $v0, $t5
{0}pair_link:
        lw $t7, 0($t4)
        lui $t8, 0xFF00
        and $t7, $t7, $t8
        lui $t8, 0x00FF
        ori $t8, $t8, 0xFFFF
        and $t9, $t5, $t8
        or $t7, $t7, $t9
        sw $t7, 0($t4)
{0}pair_linked:
        move $t4, $t6
{0}pair_done:
        jr $ra
        nop
        .set at
)",
                       prefix, setUp, loopTest);
}

}  // namespace

std::string orderingTableSource() {
    // Buckets 0..a0-1 from the ordering-table base, then the front block.
    return chainJoinSource("ot_", R"(
        lui $at, 0x8007
        lw $t1, 0x5820($at)
        lw $t3, 0x581C($at)
        sll $t2, $a0, 3
        addu $t2, $t1, $t2)",
                           R"(
        sltu $t9, $t1, $t2
        beq $t9, $zero, ot_pairs_done)");
}

std::string depthBinsLinkSource() {
    // The main pairs from the bins-base word up to the bins-end word, then the extra pair.
    return chainJoinSource("bins_", R"(
        lui $at, 0x8006
        lw $t1, 0x6FFC($at)
        lw $t2, 0x7168($at)
        lw $t3, 0x7000($at))",
                           R"(
        sltu $t9, $t2, $t1
        bne $t9, $zero, bins_pairs_done)");
}

namespace {

// Skips to the numbered label when the bit of the builder script is clear.
std::string unlessScriptBit(std::uint32_t bit, int label) {
    return std::format(R"(
        lui $t1, 0x{0:04X}
        lw $t1, 0x{1:04X}($t1)
        nop
        andi $t1, $t1, {2}
        beq $t1, $zero, {3}f
        nop
)",
                       kBuilderScript >> 16, kBuilderScript & 0xFFFF, bit, label);
}

}  // namespace

// One builder: fill the watched record with its byte; the text builder's extras behind it. Its
// branches use numbered labels, so that the three builders can share one program.
std::string builderSource(std::uint32_t fillByte, bool text) {
    std::string source = std::format(R"(
        .set noreorder
        .set noat
        addiu $sp, $sp, -24
        sw $ra, 16($sp)
        lui $t0, 0x8007
        lw $a0, 0x5710($t0)
        li $a1, {}
        li $a2, 88
)",
                                     fillByte);
    if (text) source += unlessScriptBit(2, 1) + "        li $a2, 87\n1:\n";
    source += std::format("        jal 0x{:08X}\n        nop\n", kFill);
    if (text) source += unlessScriptBit(1, 2) + std::format("        jal 0x{:08X}\n        nop\n2:\n", kDigitBuilder);
    source += R"(
        lw $ra, 16($sp)
        addiu $sp, $sp, 24
        jr $ra
        nop
        .set at
)";
    return source;
}

std::string fillSource() {
    return R"(
        .set noreorder
        .set noat
fill_routine:
        beq $a2, $zero, fill_done
        nop
        sb $a1, 0($a0)
        addiu $a0, $a0, 1
        b fill_routine
        addiu $a2, $a2, -1
fill_done:
        jr $ra
        nop
        .set at
)";
}

}  // namespace draw_pass_sources
