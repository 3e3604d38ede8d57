// Compiled COP2 instructions against the interpreter: register moves of every GTE register, in
// the state record directly and, while the host watches transfers, through its routines; LWC2
// and SWC2 in every access class; GTE commands.

#include <string>

#include "recompiler/coprocessors.hpp"
#include "recompiler/opcode.hpp"
#include "tests/recompiler/emit_access_fixture.hpp"

namespace psx::testing {
namespace {

constexpr u32 kMoveValues[] = {0x80000000, 0xFFFFFFFF, 0x00000001, 0x12345678, 0x00007FFF, 0xFFFF8001};

// Both ways the moves are compiled: direct, and through the routines that tell the host of the
// reads and of the control writes it names (here the first, a word and a half one, and the last).
class EmitGte : public EmitAccessTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        EmitAccessTest::SetUp();
        if (GetParam())
            ops.cop2NotifiedControls = 1u << 0 | 1u << 7 | 1u << 26 | 1u << 31;
        else
            ops.cop2Notify = nullptr;
        recreate();
        resetGuestState();
        fillGteRegisters();
    }
    void fillGteRegisters() {
        for (u32 i = 0; i < 32; ++i) {
            state->registers.cp2d[i] = 0x8000F0F0u ^ (i * 0x01234567u);
            state->registers.cp2c[i] = 0x0F0F8000u ^ (i * 0x07654321u);
        }
    }
    // Runs one word at record 0 compiled and interpreted.
    void expectMoveLikeInterpreter(u32 word) {
        Block& block = makeBlock({word}, nextPc);
        nextPc += 0x40;
        expectSameAsInterpreter(block, rec_cop2);
    }
    u32 nextPc = kCode;
};

TEST_P(EmitGte, ReadsOfEveryRegister) {
    dirtyMask = kBusyCache;
    for (u32 rd = 0; rd < 32; ++rd) {
        SCOPED_TRACE("register " + std::to_string(rd));
        expectMoveLikeInterpreter(copWord(OP_COP2, COP_MF, kT1, rd));
        expectMoveLikeInterpreter(copWord(OP_COP2, COP_CF, kT1, rd));
        expectMoveLikeInterpreter(copWord(OP_COP2, COP_MF, kZero, rd));
    }
}

TEST_P(EmitGte, WritesOfEveryRegister) {
    dirtyMask = kBusyCache;
    for (u32 rd = 0; rd < 32; ++rd) {
        for (const u32 value : kMoveValues) {
            SCOPED_TRACE("register " + std::to_string(rd) + " value " + std::to_string(value));
            reg(kT1) = value;
            expectMoveLikeInterpreter(copWord(OP_COP2, COP_MT, kT1, rd));
            expectMoveLikeInterpreter(copWord(OP_COP2, COP_CT, kT1, rd));
        }
    }
}

// With fast paths the reads move inline, and tell the host only while loads are noted.
TEST_P(EmitGte, ReadsTellTheHostOnlyWhileLoadsAreNoted) {
    const AccessFastPaths fastPaths{};
    state->fastPaths = &fastPaths;
    dirtyMask = kBusyCache;
    for (const u32 noted : {0u, 1u}) {
        state->loadsNoted = noted;
        for (const u32 word : {copWord(OP_COP2, COP_MF, kT1, 12), copWord(OP_COP2, COP_MF, kT1, 28),
                               copWord(OP_COP2, COP_CF, kT1, 26), copWord(OP_COP2, COP_MF, kZero, 9)}) {
            SCOPED_TRACE("noted " + std::to_string(noted) + " word " + std::to_string(word));
            const bool told = GetParam() && noted != 0;
            Block& block = makeBlock({word}, nextPc);
            nextPc += 0x40;
            expectSameAsInterpreter(block, rec_cop2, 0, told);
            EXPECT_EQ(compiledNotes.size(), told ? 1u : 0u);
        }
    }
    state->fastPaths = nullptr;
}

// IRGB packs IR1..IR3 as channels of 0..31: negative values give 0, large ones 31.
TEST_P(EmitGte, ColourReadClampsEachChannel) {
    const u32 irValues[][3] = {
        {0xFFFF8000, 0x00000F80, 0x12340400},
        {0x0000007F, 0x00000080, 0x00007FFF},
        {0x00000FFF, 0x0000FFFF, 0x00000000},
    };
    for (const auto& ir : irValues) {
        for (u32 i = 0; i < 3; ++i) state->registers.cp2d[9 + i] = ir[i];
        expectMoveLikeInterpreter(copWord(OP_COP2, COP_MF, kT1, 28));
        expectMoveLikeInterpreter(copWord(OP_COP2, COP_MF, kT1, 29));
    }
    state->registers.cp2d[9] = 0x00000F80;
    state->registers.cp2d[10] = 0x00000100;
    state->registers.cp2d[11] = 0xFFFFFF00;
    expectMoveLikeInterpreter(copWord(OP_COP2, COP_MF, kT1, 28));
    EXPECT_EQ(reg(kT1), 31u | 2u << 5);
}

TEST_P(EmitGte, WorkedValuesOfTheSpecialRegisters) {
    struct Case {
        u32 word;
        u32 value;
        u32 reg;  // GTE register looked at: data 0-31, control 32-63
        u32 expected;
    };
    const Case cases[] = {
        {copWord(OP_COP2, COP_MT, kT1, 30), 0xFFFFFFFF, 31, 32},
        {copWord(OP_COP2, COP_MT, kT1, 30), 0x00000001, 31, 31},
        {copWord(OP_COP2, COP_MT, kT1, 30), 0x80000000, 31, 1},
        {copWord(OP_COP2, COP_CT, kT1, 31), 0x00001000, 32 + 31, 0x00001000},
        {copWord(OP_COP2, COP_CT, kT1, 31), 0x00002000, 32 + 31, 0x80002000},
        {copWord(OP_COP2, COP_MT, kT1, 28), 0x7FFF, 11, 0xF80},
    };
    for (const Case& c : cases) {
        reg(kT1) = c.value;
        fillGteRegisters();
        expectMoveLikeInterpreter(c.word);
        const u32 actual = c.reg < 32 ? state->registers.cp2d[c.reg] : state->registers.cp2c[c.reg - 32];
        EXPECT_EQ(actual, c.expected) << std::hex << c.word;
    }
    // The halfword control registers keep their upper half and read back sign-extended.
    state->registers.cp2c[26] = 0xABCD0000;
    reg(kT1) = 0x12345678;
    expectMoveLikeInterpreter(copWord(OP_COP2, COP_CT, kT1, 26));
    EXPECT_EQ(state->registers.cp2c[26], 0xABCD5678u);
    expectMoveLikeInterpreter(copWord(OP_COP2, COP_CF, kT2, 26));
    EXPECT_EQ(reg(kT2), 0x00005678u);
}

TEST_P(EmitGte, DelayedReadsLeaveTheValueInTempReg) {
    for (const u32 rs : {COP_MF, COP_CF}) {
        const u32 word = copWord(OP_COP2, rs, kT1, 8);
        Block& block = makeBlock({word}, kCode + 0x40 * rs);
        record(block).flags = OPF_DEFERRED_LOAD;
        const u32 expected = rs == COP_MF ? cop2DataRead(state->registers, 8) : cop2ControlRead(state->registers, 8);
        runEmitted(block, rec_cop2);
        EXPECT_EQ(state->tempReg, expected);
        EXPECT_EQ(reg(kT1), 0x1111u * kT1);
        EXPECT_EQ(state->loadDelayPending, 0xFF);
    }
}

// LWC2 and SWC2 move words between memory and GTE data registers in every class.
TEST_P(EmitGte, TransfersThroughMemory) {
    for (std::size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<u8>(i * 37 + 0x91);
    for (std::size_t i = 0; i < scratchpad.size(); ++i) scratchpad[i] = static_cast<u8>(i * 71 + 0xC3);
    struct Place {
        u32 mode;
        u32 base;
    };
    const Place places[] = {{kAccessRam, 0x80100000},       {kAccessDirect, 0x80100000},
                            {kAccessDirect, 0x1F800000},    {kAccessScratchpad, 0x1F800000},
                            {kAccessHardware, 0x80100000}, {kAccessUnclassified, 0x80100000}};
    u32 pc = kCode;
    for (const Place& place : places) {
        for (const u32 op : {OP_LWC2, OP_SWC2}) {
            for (const u32 rt : {0u, 9u, 15u, 28u, 30u, 31u}) {
                SCOPED_TRACE("mode " + std::to_string(place.mode) + " op " + std::to_string(op) + " rt " +
                             std::to_string(rt));
                Block& block = makeBlock({encodeImmediate(op, kT0, rt, 0x124)}, pc);
                pc += 0x40;
                record(block).flags = withAccessClass(0, place.mode);
                reg(kT0) = place.base;
                // Only a region known when the block is compiled gives a direct path.
                const bool direct = place.mode == kAccessRam || place.mode == kAccessScratchpad;
                // The direct path moves the word as MFC2 does, telling the host of a read; the
                // generic routine does not.
                const bool notified = GetParam() && direct && op == OP_SWC2;
                expectSameAsInterpreter(block, op == OP_LWC2 ? rec_LWC2 : rec_SWC2, 0, !notified);
                EXPECT_EQ(compiledNotes.size(), notified ? 1u : 0u);
            }
        }
    }
}

TEST_P(EmitGte, CommandsReachTheHostWithTheWholeWord) {
    const u32 commands[] = {0x4A180001, 0x4B280030, copWord(OP_COP2, 0x10, 0, 0), copWord(OP_COP2, 8, kT1, 3)};
    for (const u32 word : commands) {
        Block& block = makeBlock({word});
        runEmitted(block, rec_cop2);
    }
    EXPECT_EQ(cop2Commands, std::vector<u32>(std::begin(commands), std::end(commands)));
}

INSTANTIATE_TEST_SUITE_P(, EmitGte, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "HostNotified" : "Direct"; });

}  // namespace
}  // namespace psx::testing
