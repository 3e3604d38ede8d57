// Compiled loads against the interpreter: every load opcode in every access class, with the
// address forms each class meets (segments, RAM mirrors, unmasked bases), delayed loads, fused
// constants and loads whose value is dropped.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "recompiler/opcode.hpp"
#include "tests/recompiler/emit_access_fixture.hpp"

namespace psx::testing {
namespace {

const std::map<u32, OpcodeEmitter> kLoadEmitters = {
    {OP_LB, rec_LB}, {OP_LH, rec_LH}, {OP_LWL, rec_LWL}, {OP_LW, rec_LW},
    {OP_LBU, rec_LBU}, {OP_LHU, rec_LHU}, {OP_LWR, rec_LWR}, {META_LWU, rec_meta_LWU},
};

struct Place {
    const char* name;
    u32 mode;
    u32 base;
    std::int16_t imm;
    bool unmasked;
};

// Where each class of load may go; the bytes there differ from one another and have bit 7 set
// now and then, so that the extensions show.
const Place kPlaces[] = {
    {"RAM kseg0", kAccessRam, 0x80100000, 0x125, false},
    {"RAM kseg1", kAccessRam, 0xA0100100, 0x25, false},
    {"RAM mirror", kAccessRam, 0x80500000, 0x101, false},
    {"RAM kuseg unmasked", kAccessRam, 0x00100000, 0x123, true},
    {"RAM negative offset", kAccessRam, 0x80100200, -0xDD, false},
    {"BIOS kseg1", kAccessBios, 0xBFC00000, 0x41, false},
    {"BIOS kseg0", kAccessBios, 0x9FC00100, 0x3, false},
    {"scratchpad", kAccessScratchpad, 0x1F800000, 0x3E1, false},
    {"scratchpad kseg0", kAccessScratchpad, 0x9F800100, 0x11, false},
    {"direct RAM", kAccessDirect, 0x80100000, 0x125, false},
    {"direct RAM mirror", kAccessDirect, 0x00700000, 0x12, false},
    {"direct RAM kseg1", kAccessDirect, 0xA0100100, 0x25, false},
    {"direct scratchpad kseg1", kAccessDirect, 0xBF800100, 0x11, false},
    {"direct BIOS", kAccessDirect, 0xBFC00000, 0x41, false},
    {"direct scratchpad", kAccessDirect, 0x1F800000, 0x3E1, false},
    {"hardware class", kAccessHardware, 0x80100000, 0x125, false},
    {"unclassified RAM", kAccessUnclassified, 0x80100000, 0x125, false},
    {"unclassified scratchpad", kAccessUnclassified, 0x1F800000, 0x3E1, false},
};

class EmitLoad : public EmitAccessTest {
protected:
    void SetUp() override {
        EmitAccessTest::SetUp();
        for (std::size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<u8>(i * 37 + 0x91);
        for (std::size_t i = 0; i < bios.size(); ++i) bios[i] = static_cast<u8>(i * 53 + 0x17);
        for (std::size_t i = 0; i < scratchpad.size(); ++i) scratchpad[i] = static_cast<u8>(i * 71 + 0xC3);
    }

    // The address of a place, aligned to the access size of op.
    static std::int16_t alignedImm(const Place& place, u32 op) {
        const u32 size = op == OP_LW ? 4 : op == OP_LH || op == OP_LHU ? 2 : 1;
        return static_cast<std::int16_t>(place.imm & ~static_cast<std::int16_t>(size - 1));
    }
};

// With an empty register cache, and with a busy one whose base and data registers are newer than
// the state record.
TEST_F(EmitLoad, EveryLoadInEveryClassReadsWhatTheInterpreterReads) {
    u32 pc = kCode;
    for (const u32 dirty : {0u, kBusyCache}) {
        dirtyMask = dirty;
        for (const auto& [op, emitter] : kLoadEmitters) {
            for (const Place& place : kPlaces) {
                for (const u32 rt : {kT1, kT0}) {  // into another register and into the base itself
                    SCOPED_TRACE(std::string(place.name) + " op " + std::to_string(op) + " rt " + std::to_string(rt) +
                                 (dirty ? " busy cache" : ""));
                    Block& block =
                        makeBlock({encodeImmediate(op, kT0, rt, static_cast<u32>(alignedImm(place, op)))}, pc);
                    pc += 0x40;
                    record(block).flags = withAccessClass(place.unmasked ? OPF_UNMASKED_ADDRESS : 0, place.mode);
                    reg(kT0) = place.base;
                    reg(kT1) = 0x5A6B7C8D;  // what LWL and LWR merge with
                    expectSameAsInterpreter(block, emitter);
                    EXPECT_EQ(flags(), 0u);
                }
            }
        }
    }
}

// A delayed load leaves rt alone and its value in tempReg, which the load-delay exit moves on;
// without the delay (a branch emitting its own delay slot) it writes rt.
TEST_F(EmitLoad, DelayedLoadsLeaveTheValueInTempReg) {
    for (const u32 mode : {kAccessRam, kAccessDirect, kAccessHardware, kAccessUnclassified}) {
        for (const u32 op : {OP_LB, OP_LHU, OP_LW, OP_LWL, OP_LWR}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " op " + std::to_string(op));
            const u32 word = encodeImmediate(op, kT0, kT1, 0x126);
            reg(kT0) = 0x80100000;
            reg(kT1) = 0x5A6B7C8D;
            Block& block = makeBlock({word}, kCode + 0x40 * mode);
            record(block).flags = withAccessClass(OPF_DEFERRED_LOAD, mode);
            const u32 expected = genericLoadStore(*state, word, reg(kT0), reg(kT1), nullptr, nullptr);

            runEmitted(block, kLoadEmitters.at(op));
            EXPECT_EQ(state->tempReg, expected);
            EXPECT_EQ(reg(kT1), 0x5A6B7C8Du);
            EXPECT_EQ(state->loadDelayPending, 0xFF);

            record(block).flags = withAccessClass(OPF_DEFERRED_LOAD, mode);
            state->tempReg = 0;
            runEmitted(block, kLoadEmitters.at(op), 0, /*noLoadDelay=*/true);
            EXPECT_EQ(reg(kT1), expected);
            EXPECT_EQ(state->tempReg, 0u);
        }
    }
}

// A host-served delayed load tells the routine so before the call, and the routine answers into
// tempReg; a hardware register is read once.
TEST_F(EmitLoad, DelayedHostLoadArmsLoadDelayPendingBeforeTheCall) {
    mapHardwareRegisters();
    Block& block = makeBlock({encodeImmediate(OP_LW, kT0, kT1, 0x10)});
    record(block).flags = withAccessClass(OPF_DEFERRED_LOAD, kAccessHardware);
    reg(kT0) = 0x1F801060;
    runEmitted(block, rec_LW);
    EXPECT_EQ(hardwareAccesses, (std::vector<HardwareAccess>{{0x1F801070, 0, 0}}));
    EXPECT_EQ(state->tempReg, 0x1F801070u * 0x01010101u ^ 0x80808080u);
    EXPECT_EQ(reg(kT1), 0x1111u * kT1);
    EXPECT_EQ(state->loadDelayPending, 0xFF);
}

// A load into r0 of plain memory is left out; through a hardware register it still happens, since
// reading may have an effect there.
TEST_F(EmitLoad, LoadIntoZeroIsLeftOutOnlyFromPlainMemory) {
    mapHardwareRegisters();
    Block& ramLoad = makeBlock({encodeImmediate(OP_LW, kT0, kZero, 0x10)});
    record(ramLoad).flags = withAccessClass(0, kAccessRam);
    reg(kT0) = 0x80100000;
    runEmitted(ramLoad, rec_LW);
    EXPECT_EQ(emittedBytes, 0u);

    Block& hardwareLoad = makeBlock({encodeImmediate(OP_LW, kT0, kZero, 0x10)}, kCode + 0x40);
    record(hardwareLoad).flags = withAccessClass(0, kAccessHardware);
    reg(kT0) = 0x1F801060;
    runEmitted(hardwareLoad, rec_LW);
    EXPECT_EQ(hardwareAccesses, (std::vector<HardwareAccess>{{0x1F801070, 0, 0}}));
    EXPECT_EQ(reg(kZero), 0u);
}

// After LUI rs, hi fused into LW rs, lo(rs), the load builds the whole address itself; the host
// routines are given the word without its immediate.
TEST_F(EmitLoad, FusedConstantBaseHoldsTheWholeAddress) {
    for (const u32 mode : {kAccessRam, kAccessDirect, kAccessHardware, kAccessUnclassified}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Block& block = makeBlock({encodeImmediate(OP_LW, kT0, kT0, 0x8124)}, kCode + 0x40 * mode);
        record(block).flags = withAccessClass(OPF_FUSED_CONSTANT, mode);
        luiUpper[kT0] = 0x8011;
        const u32 expected = genericLoadStore(*state, encodeImmediate(OP_LW, 0, 0, 0), 0x80108124, 0, nullptr, nullptr);
        reg(kT0) = 0x80110000;  // as the LUI would have left it, which the interpreter reads
        runEmitted(block, rec_LW);
        EXPECT_EQ(reg(kT0), expected);
    }
}

// An unclassified load is classified by the routine on first use and its block marked for
// recompilation, as the interpreter does.
TEST_F(EmitLoad, UnclassifiedLoadGetsItsClassFromTheHost) {
    Block& block = makeBlock({encodeImmediate(OP_LW, kT0, kT1, 0x10)});
    reg(kT0) = 0x80100000;
    runEmitted(block, rec_LW);
    EXPECT_EQ(accessClass(record(block).flags), kAccessDirect);
    EXPECT_TRUE(block.flags & BLOCK_RECOMPILE);
    EXPECT_EQ(reg(kT1), word(0x80100010));
}

// A direct-class load whose address has left the memory it may read directly is served by the
// host routine, as the interpreter serves it: a map with routines is asked, an address in no
// map faults, and nothing outside the maps is read.
TEST_F(EmitLoad, DirectLoadOutsideItsWindowsIsServedByTheHost) {
    mapHardwareRegisters();
    ::testing::internal::CaptureStderr();
    u32 pc = kCode;
    for (const u32 dirty : {0u, kBusyCache}) {
        dirtyMask = dirty;
        for (const u32 op : {OP_LB, OP_LHU, OP_LW}) {
            for (const OutsidePlace& c : kOutsidePlaces) {
                for (const bool deferred : {false, true}) {
                    SCOPED_TRACE(std::string(c.name) + " op " + std::to_string(op) + (deferred ? " deferred" : "") +
                                 (dirty ? " busy cache" : ""));
                    Block& block = makeBlock({encodeImmediate(op, kT0, kT1, static_cast<u32>(c.imm))}, pc);
                    pc += 0x40;
                    record(block).flags = withAccessClass(deferred ? OPF_DEFERRED_LOAD : 0, kAccessDirect);
                    reg(kT0) = c.base;
                    state->exitFlags = 0;
                    state->targetCycle = kTarget;
                    if (!deferred) {
                        expectSameAsInterpreter(block, kLoadEmitters.at(op));
                        EXPECT_EQ(flags(), c.faults ? EXIT_SEGFAULT : 0u);
                        continue;
                    }
                    // The interpreter knows no deferred loads: the host's answer is the reference.
                    const u32 expected = genericLoadStore(*state, record(block).word, c.base, 0, nullptr, nullptr);
                    state->exitFlags = 0;
                    state->targetCycle = kTarget;
                    const u32 rt = reg(kT1);
                    runEmitted(block, kLoadEmitters.at(op));
                    EXPECT_EQ(flags(), c.faults ? EXIT_SEGFAULT : 0u);
                    EXPECT_EQ(state->tempReg, expected);
                    EXPECT_EQ(reg(kT1), rt);
                    EXPECT_EQ(state->loadDelayPending, 0xFF);
                }
            }
        }
    }
    ::testing::internal::GetCapturedStderr();
}

// A direct-class load that the host serves counts the opcodes before it that the block has not
// counted yet while the host runs, also where its way to the host is emitted after the block's
// exit has counted them.
TEST_F(EmitLoad, AHostServedDirectLoadCountsThePendingOpcodesWhileTheHostRuns) {
    mapHardwareRegisters();
    pendingInstructions = 3;
    for (const u32 op : {OP_LB, OP_LHU, OP_LW}) {
        SCOPED_TRACE("op " + std::to_string(op));
        Block& block = makeBlock({encodeImmediate(op, kT0, kT1, 0x10)}, nextPc);
        nextPc += 0x40;
        record(block).flags = withAccessClass(0, kAccessDirect);
        reg(kT0) = kHardwarePlaceBase;
        const std::uint64_t before = state->counters.jitInstructions;
        countedAtHostLoads.clear();
        runEmitted(block, kLoadEmitters.at(op));
        EXPECT_EQ(countedAtHostLoads, std::vector<std::uint64_t>{before + 3});
        EXPECT_EQ(state->counters.jitInstructions, before + 3);
    }
}

// A direct-class load that would read past the end of its map, or from one map of a window into
// the next, is served by the host as the interpreter serves it: nothing after the map is read.
TEST_F(EmitLoad, DirectLoadRunningPastItsMapIsServedByTheHost) {
    ::testing::internal::CaptureStderr();
    for (const auto& [op, bytes] : {std::pair{OP_LH, 2u}, std::pair{OP_LHU, 2u}, std::pair{OP_LW, 4u}}) {
        for (const EdgeAccess& edge : edgeAccesses(bytes)) {
            SCOPED_TRACE("op " + std::to_string(op) + " at " + std::to_string(edge.address));
            expectAccessLikeInterpreter(op, kLoadEmitters.at(op), withAccessClass(0, kAccessDirect), edge.address - 0x10,
                                        0x10);
            EXPECT_EQ(flags(), edge.faults ? EXIT_SEGFAULT : 0u);
        }
    }
    ::testing::internal::GetCapturedStderr();
}

TEST_F(EmitLoad, DirectHardwareLoadsReadTheMapsOwnMemory) {
    mapHardwareRegisters();
    for (const u32 op : {OP_LB, OP_LHU, OP_LW}) {
        for (const u32 address : kDirectHardwareAddresses) {
            SCOPED_TRACE("op " + std::to_string(op) + " at " + std::to_string(address));
            expectAccessLikeInterpreter(op, kLoadEmitters.at(op), directHardwareFlags(address), address, 0);
        }
    }
}

TEST_F(EmitLoad, LoadOutsideEveryMapFaultsAsInTheInterpreter) {
    ::testing::internal::CaptureStderr();
    for (const u32 mode : {kAccessHardware, kAccessUnclassified}) {
        Block& block = makeBlock({encodeImmediate(OP_LW, kT0, kT1, 0)}, kCode + 0x40 * mode);
        record(block).flags = withAccessClass(0, mode);
        reg(kT0) = 0x00800000;
        state->exitFlags = 0;
        state->targetCycle = kTarget;
        expectSameAsInterpreter(block, rec_LW);
        EXPECT_EQ(flags(), EXIT_SEGFAULT);
        EXPECT_EQ(reg(kT1), 0u);
    }
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace psx::testing
