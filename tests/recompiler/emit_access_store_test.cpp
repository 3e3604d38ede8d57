// Compiled stores against the interpreter in every access class, and the code a direct RAM store
// revokes so that code written by the guest is built again.

#include <map>
#include <string>

#include "recompiler/blocks/lookup_table.hpp"
#include "recompiler/opcode.hpp"
#include "tests/recompiler/emit_access_fixture.hpp"

namespace psx::testing {
namespace {

const std::map<u32, OpcodeEmitter> kStoreEmitters = {
    {OP_SB, rec_SB}, {OP_SH, rec_SH}, {OP_SWL, rec_SWL}, {OP_SW, rec_SW}, {OP_SWR, rec_SWR}, {META_SWU, rec_meta_SWU},
};

struct Place {
    const char* name;
    u32 flags;  // access class and store flags
    u32 base;
    std::int16_t imm;
};

const Place kPlaces[] = {
    {"RAM", withAccessClass(0, kAccessRam), 0x80100000, 0x125},
    {"RAM keeping code", withAccessClass(OPF_KEEP_CODE, kAccessRam), 0x80100000, 0x125},
    {"RAM mirror kseg1", withAccessClass(0, kAccessRam), 0xA0300100, 0x27},
    {"RAM kuseg unmasked", withAccessClass(OPF_UNMASKED_ADDRESS, kAccessRam), 0x00100000, 0x128},
    {"RAM unmasked odd offset", withAccessClass(OPF_UNMASKED_ADDRESS, kAccessRam), 0x00100000, 0x12B},
    {"scratchpad", withAccessClass(OPF_KEEP_CODE, kAccessScratchpad), 0x1F800000, 0x3E1},
    {"BIOS", withAccessClass(0, kAccessBios), 0xBFC00000, 0x41},
    {"direct RAM", withAccessClass(0, kAccessDirect), 0x80100000, 0x125},
    {"direct RAM mirror", withAccessClass(0, kAccessDirect), 0x00700000, 0x12},
    {"direct RAM kseg1", withAccessClass(0, kAccessDirect), 0xA0300100, 0x27},
    {"direct scratchpad kseg1", withAccessClass(0, kAccessDirect), 0xBF800100, 0x21},
    {"direct RAM keeping code", withAccessClass(OPF_KEEP_CODE, kAccessDirect), 0x80100000, 0x125},
    {"direct scratchpad", withAccessClass(0, kAccessDirect), 0x1F800000, 0x3E1},
    {"direct scratchpad keeping code", withAccessClass(OPF_KEEP_CODE, kAccessDirect), 0x9F800000, 0x101},
    {"hardware class", withAccessClass(0, kAccessHardware), 0x80100000, 0x125},
    {"unclassified", withAccessClass(0, kAccessUnclassified), 0x80100000, 0x125},
};

std::int16_t alignedImm(const Place& place, u32 op) {
    const u32 size = op == OP_SW ? 4 : op == OP_SH ? 2 : 1;
    return static_cast<std::int16_t>(place.imm & ~static_cast<std::int16_t>(size - 1));
}

class EmitStore : public EmitAccessTest {
protected:
    void SetUp() override {
        EmitAccessTest::SetUp();
        for (std::size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<u8>(i * 37 + 0x91);
        for (std::size_t i = 0; i < scratchpad.size(); ++i) scratchpad[i] = static_cast<u8>(i * 71 + 0xC3);
    }
};

// With an empty register cache, and with a busy one whose base and data registers are newer than
// the state record.
TEST_F(EmitStore, EveryStoreInEveryClassWritesWhatTheInterpreterWrites) {
    u32 pc = kCode;
    for (const u32 dirty : {0u, kBusyCache}) {
        dirtyMask = dirty;
        for (const auto& [op, emitter] : kStoreEmitters) {
            for (const Place& place : kPlaces) {
                SCOPED_TRACE(std::string(place.name) + " op " + std::to_string(op) + (dirty ? " busy cache" : ""));
                Block& block = makeBlock({encodeImmediate(op, kT0, kT1, static_cast<u32>(alignedImm(place, op)))}, pc);
                pc += 0x40;
                record(block).flags = place.flags;
                reg(kT0) = place.base;
                reg(kT1) = 0xA1B2C3D4;
                expectSameAsInterpreter(block, emitter);
                EXPECT_EQ(flags(), 0u);
            }
        }
    }
}

// A store through the base register itself, and of r0.
TEST_F(EmitStore, StoresOfTheBaseRegisterAndOfZero) {
    u32 pc = kCode;
    for (const u32 mode : {kAccessRam, kAccessDirect, kAccessHardware}) {
        for (const u32 rt : {kT0, kZero}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " rt " + std::to_string(rt));
            Block& block = makeBlock({encodeImmediate(OP_SW, kT0, rt, 0x40)}, pc);
            pc += 0x40;
            record(block).flags = withAccessClass(0, mode);
            reg(kT0) = 0x80100000;
            expectSameAsInterpreter(block, rec_SW);
        }
    }
}

// A direct RAM store into any word of a compiled block revokes the block's code, unless the
// store keeps code or the options say that stores never change code; a store next to the block,
// or into another region at the same low address bits, leaves it.
TEST_F(EmitStore, DirectRamStoreIntoAnyWordOfABlockRevokesIt) {
    struct Case {
        const char* name;
        u32 op;
        u32 flags;
        u32 base;
        std::int16_t imm;
        bool revokes;
    };
    const Case cases[] = {
        {"byte", OP_SB, withAccessClass(0, kAccessRam), 0x80100000, 0x127, true},
        {"half", OP_SH, withAccessClass(0, kAccessRam), 0x80100000, 0x126, true},
        {"word", OP_SW, withAccessClass(0, kAccessRam), 0x80100000, 0x124, true},
        {"mirror", OP_SB, withAccessClass(0, kAccessRam), 0x80700000, 0x123, true},
        {"negative offset", OP_SW, withAccessClass(0, kAccessRam), 0x80100200, -0x1DC, true},
        {"unmasked", OP_SH, withAccessClass(OPF_UNMASKED_ADDRESS, kAccessRam), 0x00100000, 0x126, true},
        {"unmasked odd offset", OP_SB, withAccessClass(OPF_UNMASKED_ADDRESS, kAccessRam), 0x00100001, 0x126, true},
        {"keeping code", OP_SW, withAccessClass(OPF_KEEP_CODE, kAccessRam), 0x80100000, 0x124, false},
        {"direct RAM", OP_SB, withAccessClass(0, kAccessDirect), 0x80100000, 0x127, true},
        {"direct RAM mirror", OP_SW, withAccessClass(0, kAccessDirect), 0x80500000, 0x124, true},
        {"direct RAM kseg1", OP_SH, withAccessClass(0, kAccessDirect), 0xA0100000, 0x126, true},
        {"direct keeping code", OP_SW, withAccessClass(OPF_KEEP_CODE, kAccessDirect), 0x80100000, 0x124, false},
        {"direct scratchpad", OP_SW, withAccessClass(0, kAccessDirect), 0x1F800000, 0x124, false},
        {"scratchpad", OP_SW, withAccessClass(OPF_KEEP_CODE, kAccessScratchpad), 0x1F800000, 0x124, false},
    };
    u32 pc = kCode;
    for (const Case& c : cases) {
        // The written word is word `position` of the block: -1 and kVictimWords lie next to it.
        for (int position = -1; position <= static_cast<int>(kVictimWords); ++position) {
            SCOPED_TRACE(std::string(c.name) + " word " + std::to_string(position));
            const u32 address = c.base + static_cast<u32>(static_cast<std::int32_t>(c.imm));
            const u32 ramWord = translateAddress(address) & 0x1FFFFC;
            const u32 victimPc = 0x80000000 | (ramWord - 4 * static_cast<u32>(position));
            compiledVictim(victimPc);
            Block& block = makeBlock({encodeImmediate(c.op, kT0, kT1, static_cast<u32>(c.imm))}, pc);
            pc += 0x40;
            record(block).flags = c.flags;
            reg(kT0) = c.base;
            runEmitted(block, kStoreEmitters.at(c.op));
            const bool inside = position >= 0 && position < static_cast<int>(kVictimWords);
            EXPECT_EQ(lookupSlot(*state, victimPc) == nullptr, c.revokes && inside);
            // The next test's victim may overlap this one.
            freeAllBlocks(*state->blockCache);
        }
    }
}

TEST_F(EmitStore, OptionKeepsCodeOfEveryDirectStore) {
    state->options = kOptionStoresKeepCode;
    u32 pc = kCode;
    for (const u32 mode : {kAccessRam, kAccessDirect}) {
        const Block& victim = compiledVictim(0x80100120);
        Block& block = makeBlock({encodeImmediate(OP_SW, kT0, kT1, 0x124)}, pc);
        pc += 0x40;
        record(block).flags = withAccessClass(0, mode);
        reg(kT0) = 0x80100000;
        runEmitted(block, rec_SW);
        EXPECT_EQ(lookupSlot(*state, 0x80100120), victim.code);
        EXPECT_EQ(word(0x80100124), reg(kT1));
        freeAllBlocks(*state->blockCache);
    }
}

// A direct-class store whose address has left the memory it may write directly is served by the
// host routine, as the interpreter serves it: a map with routines is asked, the BIOS written as
// memory, an address in no map faults, and nothing outside the maps is written.
TEST_F(EmitStore, DirectStoreOutsideItsWindowsIsServedByTheHost) {
    mapHardwareRegisters();
    // The BIOS is read directly, but written through the host.
    std::vector<OutsidePlace> places(std::begin(kOutsidePlaces), std::end(kOutsidePlaces));
    places.push_back({"BIOS", 0xBFC00100, 0x10, false});
    ::testing::internal::CaptureStderr();
    u32 pc = kCode;
    for (const u32 dirty : {0u, kBusyCache}) {
        dirtyMask = dirty;
        for (const u32 op : {OP_SB, OP_SH, OP_SW}) {
            for (const OutsidePlace& c : places) {
                SCOPED_TRACE(std::string(c.name) + " op " + std::to_string(op) + (dirty ? " busy cache" : ""));
                Block& block = makeBlock({encodeImmediate(op, kT0, kT1, static_cast<u32>(c.imm))}, pc);
                pc += 0x40;
                record(block).flags = withAccessClass(0, kAccessDirect);
                reg(kT0) = c.base;
                reg(kT1) = 0xA1B2C3D4;
                state->exitFlags = 0;
                state->targetCycle = kTarget;
                hardwareAccesses.clear();
                expectSameAsInterpreter(block, kStoreEmitters.at(op));
                EXPECT_EQ(flags(), c.faults ? EXIT_SEGFAULT : 0u);
                // Compiled code and the interpreter each wrote the register once.
                const bool hardware = c.base == kHardwarePlaceBase;
                ASSERT_EQ(hardwareAccesses.size(), hardware ? 2u : 0u);
                if (hardware) EXPECT_EQ(hardwareAccesses[0], hardwareAccesses[1]);
            }
        }
    }
    ::testing::internal::GetCapturedStderr();
}

// A direct-class store that would write past the end of its map, or from one map of a window into
// the next, is served by the host as the interpreter serves it: nothing after the map is written.
TEST_F(EmitStore, DirectStoreRunningPastItsMapIsServedByTheHost) {
    ::testing::internal::CaptureStderr();
    reg(kT1) = 0xA1B2C3D4;
    for (const auto& [op, bytes] : {std::pair{OP_SH, 2u}, std::pair{OP_SW, 4u}}) {
        for (const EdgeAccess& edge : edgeAccesses(bytes)) {
            SCOPED_TRACE("op " + std::to_string(op) + " at " + std::to_string(edge.address));
            expectAccessLikeInterpreter(op, kStoreEmitters.at(op), withAccessClass(0, kAccessDirect),
                                        edge.address - 0x10, 0x10);
            EXPECT_EQ(flags(), edge.faults ? EXIT_SEGFAULT : 0u);
        }
    }
    ::testing::internal::GetCapturedStderr();
}

TEST_F(EmitStore, DirectHardwareStoresWriteTheMapsOwnMemory) {
    mapHardwareRegisters();
    reg(kT1) = 0xA1B2C3D4;
    for (const u32 op : {OP_SB, OP_SH, OP_SW}) {
        for (const u32 address : kDirectHardwareAddresses) {
            SCOPED_TRACE("op " + std::to_string(op) + " at " + std::to_string(address));
            expectAccessLikeInterpreter(op, kStoreEmitters.at(op), directHardwareFlags(address), address, 0);
            EXPECT_TRUE(hardwareAccesses.empty()) << "the map's routines are not asked";
        }
    }
}

// Stores through the hardware-register map reach its routines once each, as the interpreter's.
TEST_F(EmitStore, HardwareStoresReachTheMapRoutines) {
    mapHardwareRegisters();
    u32 pc = kCode;
    for (const u32 op : {OP_SB, OP_SH, OP_SW}) {
        Block& block = makeBlock({encodeImmediate(op, kT0, kT1, 0x14)}, pc);
        pc += 0x40;
        record(block).flags = withAccessClass(0, kAccessHardware);
        reg(kT0) = 0x1F801000;
        reg(kT1) = 0xA1B2C3D4;
        runEmitted(block, kStoreEmitters.at(op));
    }
    EXPECT_EQ(hardwareAccesses, (std::vector<HardwareAccess>{
                                    {0x1F801014, 8, 0xD4}, {0x1F801014, 16, 0xC3D4}, {0x1F801014, 32, 0xA1B2C3D4}}));
}

}  // namespace
}  // namespace psx::testing
