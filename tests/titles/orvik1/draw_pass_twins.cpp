#include "tests/titles/orvik1/draw_pass_twins.hpp"

#include <deque>
#include <format>
#include <random>
#include <string>
#include <vector>

#include "machine/core.hpp"
#include "tests/support_mips/mips_assembler.hpp"

namespace draw_pass_twins {

namespace {

using orvik1_twins::GuestTwin;
using orvik1_twins::TwinCall;
using orvik1_twins::TwinPiece;

constexpr const char* kOrderingTable = R"(
        .set noreorder
        .set noat
ordering_table:
        move $t0, $ra
        lui $at, 0x8007
        lw $t1, 0x5820($at)
        lw $t3, 0x581C($at)
        sll $t2, $a0, 3
        addu $t2, $t1, $t2
        move $v0, $zero
        move $t4, $zero
main_loop:
        sltu $t9, $t1, $t2
        beq $t9, $zero, main_done
        nop
        bal link_pair
        move $a0, $t1
        b main_loop
        addiu $t1, $t1, 8
main_done:
        bal link_pair
        move $a0, $t3
        beq $t4, $zero, done
        nop
        lw $t7, 0($t4)
        lui $t8, 0xFF00
        and $t7, $t7, $t8
        lui $t8, 0x00FF
        ori $t8, $t8, 0xFFFF
        or $t7, $t7, $t8
        sw $t7, 0($t4)
done:
        move $ra, $t0
        jr $ra
        nop
link_pair:
        lw $t5, 4($a0)
        lw $t6, 0($a0)
        beq $t5, $zero, pair_done
        nop
        bne $t4, $zero, pair_link
        nop
        b pair_linked
        move $v0, $t5
pair_link:
        lw $t7, 0($t4)
        lui $t8, 0xFF00
        and $t7, $t7, $t8
        lui $t8, 0x00FF
        ori $t8, $t8, 0xFFFF
        and $t9, $t5, $t8
        or $t7, $t7, $t9
        sw $t7, 0($t4)
pair_linked:
        move $t4, $t6
pair_done:
        jr $ra
        nop
)";

// One builder: fill the watched record with its byte; the text builder's extras behind it.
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
    if (text)
        source += R"(
        lui $t1, 0x801F
        lw $t1, 0x0500($t1)
        nop
        andi $t2, $t1, 2
        beq $t2, $zero, full
        nop
        li $a2, 87
full:
)";
    source += std::format("        jal 0x{:08X}\n        nop\n", kFill);
    if (text)
        source += R"(
        lui $t1, 0x801F
        lw $t1, 0x0500($t1)
        nop
        andi $t1, $t1, 1
        beq $t1, $zero, back
        nop
        jal 0x80017FE4
        nop
back:
)";
    source += R"(
        lw $ra, 16($sp)
        addiu $sp, $sp, 24
        jr $ra
        nop
)";
    return source;
}

constexpr const char* kFillSource = R"(
        .set noreorder
        .set noat
fill:
        beq $a2, $zero, filled
        nop
        sb $a1, 0($a0)
        addiu $a0, $a0, 1
        b fill
        addiu $a2, $a2, -1
filled:
        jr $ra
        nop
)";

std::uint32_t between(std::mt19937& random, std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
}

// Lays out chains of packets, each packet's link naming the next and the tail's the end link.
class Chains {
public:
    explicit Chains(TwinCall& call) : call_(call) {}
    void pair(std::uint32_t address, std::uint32_t packets) {
        if (packets == 0) {
            call_.words.emplace_back(address, 0);
            call_.words.emplace_back(address + 4, 0);
            return;
        }
        const std::uint32_t head = next_;
        for (std::uint32_t i = 0; i < packets; ++i, next_ += 16) {
            const std::uint32_t link = i + 1 == packets ? 0xFFFFFF : (next_ + 16) & 0xFFFFFF;
            call_.words.emplace_back(next_, 0x03000000 | link);
            call_.words.emplace_back(next_ + 4, 0x20000000 | i);
        }
        call_.words.emplace_back(address, next_ - 16);
        call_.words.emplace_back(address + 4, head);
    }

private:
    TwinCall& call_;
    std::uint32_t next_ = kPackets;
};

TwinCall orderingTableCall(std::uint32_t index, std::mt19937& random) {
    const auto packets = [&random] { return random() % 2 == 0 ? 0 : between(random, 1, 4); };
    std::uint32_t buckets = between(random, 1, 48);
    std::string what = std::format("{} random buckets", buckets);
    if (index == 0) buckets = 0, what = "no buckets, a filled front block";
    if (index == 1) what = "empty buckets, a filled front block";
    if (index == 2) what = "filled buckets, an empty front block";
    TwinCall call{.what = what, .registers = {{psx::kRegA0, buckets}}, .words = {}, .gteControl = {}};
    call.words.emplace_back(0x80075820, kPairs);
    call.words.emplace_back(0x8007581C, kFrontPair);
    Chains chains(call);
    for (std::uint32_t i = 0; i < buckets; ++i) chains.pair(kPairs + 8 * i, index == 1 ? 0 : packets());
    chains.pair(kFrontPair, index == 2 ? 0 : index < 2 ? 3 : packets());
    return call;
}

TwinCall builderCall(std::uint32_t index, std::mt19937& random) {
    const std::uint32_t script = index < 4 ? index : between(random, 0, 3);
    TwinCall call{.what = std::format("builder script {}", script), .registers = {}, .words = {}, .gteControl = {}};
    call.words.emplace_back(kBuilderScript, script);
    call.words.emplace_back(0x80075710, kRecords + 88 * between(random, 0, 7));
    return call;
}

const std::vector<std::uint32_t>& words(const std::string& source, std::uint32_t base) {
    static std::deque<std::vector<std::uint32_t>> kept;
    return kept.emplace_back(psx::testing::assembleMips(source, base));
}

}  // namespace

const GuestTwin& orderingTableTwin() {
    static const std::vector<std::uint32_t>& code = words(kOrderingTable, 0x80016784);
    static const TwinPiece pieces[] = {{"ordering_table", 0x80016784, code}};
    static const GuestTwin twin{"orvik1-ordering-table", 0x80016784, psx::hle::NativeReturn::Void, pieces,
                                orderingTableCall};
    return twin;
}

const GuestTwin& textBuilderTwin() {
    static const std::vector<std::uint32_t>& text = words(builderSource(0x11, true), 0x800181AC);
    static const std::vector<std::uint32_t>& digit = words(builderSource(0x22, false), 0x80017FE4);
    static const std::vector<std::uint32_t>& cursor = words(builderSource(0x33, false), 0x80018534);
    static const std::vector<std::uint32_t>& fill = words(kFillSource, kFill);
    static const TwinPiece pieces[] = {{"text_builder", 0x800181AC, text},
                                       {"digit_builder", 0x80017FE4, digit},
                                       {"cursor_builder", 0x80018534, cursor},
                                       {"fill", kFill, fill}};
    static const GuestTwin twin{"orvik1-text-builder", 0x800181AC, psx::hle::NativeReturn::Void, pieces,
                                builderCall};
    return twin;
}

}  // namespace draw_pass_twins
