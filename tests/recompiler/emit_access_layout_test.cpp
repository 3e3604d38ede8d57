// Compiled loads and stores when host memory is laid out as the guest sees it: RAM, BIOS and
// scratchpad at one host offset, and, in one variant, the RAM mirrors mapped as the same memory
// right after RAM. The direct paths then fold addresses their other ways; the interpreter still
// says what each access must do. Unmapped host memory around the regions makes a wrongly folded
// address fault.

#if defined(__linux__)

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "recompiler/blocks/lookup_table.hpp"
#include "recompiler/opcode.hpp"
#include "tests/recompiler/emit_access_fixture.hpp"

namespace psx::testing {
namespace {

constexpr std::size_t kRamBytes = 0x200000;
constexpr std::size_t kLayoutBytes = 0x1FC80000;  // guest 0 up to the end of the BIOS

class EmitGuestLayout : public EmitAccessTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        EmitAccessTest::SetUp();
        void* const reserved = mmap(wantedLayout(), kLayoutBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(reserved, MAP_FAILED);
        layout = static_cast<u8*>(reserved);
        const int ramFile = memfd_create("guest-ram", 0);
        ASSERT_GE(ramFile, 0);
        ASSERT_EQ(ftruncate(ramFile, kRamBytes), 0);
        const int views = mirrors() ? 4 : 1;
        for (int i = 0; i < views; ++i)
            ASSERT_NE(mmap(layout + i * kRamBytes, kRamBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, ramFile, 0),
                      MAP_FAILED);
        close(ramFile);
        ASSERT_EQ(mprotect(layout + 0x1F800000, 0x1000, PROT_READ | PROT_WRITE), 0);
        ASSERT_EQ(mprotect(layout + 0x1FC00000, 0x80000, PROT_READ | PROT_WRITE), 0);

        maps[kMapRam].address = layout;
        maps[kMapBios].address = layout + 0x1FC00000;
        maps[kMapScratchpad].address = layout + 0x1F800000;
        for (u32 i = 0; i < 3; ++i) maps[kMapRamMirror1 + i].address = mirrors() ? layout + (i + 1) * kRamBytes : nullptr;
        recreate();
        resetGuestState();
        ramBytes = {layout, kRamBytes};
        biosBytes = {layout + 0x1FC00000, 0x80000};
        scratchpadBytes = {layout + 0x1F800000, 0x400};
        for (std::size_t i = 0; i < ramBytes.size(); ++i) ramBytes[i] = static_cast<u8>(i * 37 + 0x91);
        for (std::size_t i = 0; i < biosBytes.size(); ++i) biosBytes[i] = static_cast<u8>(i * 53 + 0x17);
        for (std::size_t i = 0; i < scratchpadBytes.size(); ++i) scratchpadBytes[i] = static_cast<u8>(i * 71 + 0xC3);
    }
    void TearDown() override {
        EmitAccessTest::TearDown();
        if (layout) munmap(layout, kLayoutBytes);
    }
    bool mirrors() const { return GetParam(); }
    // Where the layout should go: anywhere.
    virtual void* wantedLayout() const { return nullptr; }
    // Every access of kPlaces compiled and interpreted from the same start.
    void expectEveryAccessAsTheInterpreter();

    u8* layout = nullptr;
};

// The layout far from the state record, beyond what a displacement from the state pointer
// reaches, so that loads take the memory's offset from a register.
class EmitFarGuestLayout : public EmitGuestLayout {
protected:
    void SetUp() override {
        EmitGuestLayout::SetUp();
        if (::testing::Test::HasFatalFailure()) return;
        const std::intptr_t distance = reinterpret_cast<std::intptr_t>(layout) - reinterpret_cast<std::intptr_t>(state);
        if (distance > -(std::intptr_t{1} << 32) && distance < (std::intptr_t{1} << 32))
            GTEST_SKIP() << "no host memory far from the state record";
    }
    void* wantedLayout() const override {
        constexpr std::uintptr_t kFar = std::uintptr_t{1} << 36;
        return reinterpret_cast<void*>((reinterpret_cast<std::uintptr_t>(state) + kFar) & ~std::uintptr_t{0xFFFFF});
    }
};

TEST_P(EmitGuestLayout, StateSeesOneOffset) {
    EXPECT_EQ(state->ramOffset, state->biosOffset);
    EXPECT_EQ(state->ramOffset, state->scratchpadOffset);
    EXPECT_EQ(state->mirrorsMapped, mirrors());
}

struct Place {
    const char* name;
    u32 flags;
    u32 base;
    std::int16_t imm;
};

const Place kPlaces[] = {
    {"RAM", withAccessClass(0, kAccessRam), 0x80100200, -0xDC},
    {"RAM mirror", withAccessClass(0, kAccessRam), 0xA0500000, 0x124},
    {"RAM unmasked", withAccessClass(OPF_UNMASKED_ADDRESS, kAccessRam), 0x00100000, 0x124},
    {"RAM keeping code", withAccessClass(OPF_KEEP_CODE, kAccessRam), 0x80700000, 0x124},
    {"BIOS", withAccessClass(0, kAccessBios), 0xBFC00100, 0x44},
    {"scratchpad", withAccessClass(OPF_KEEP_CODE, kAccessScratchpad), 0x9F800100, 0x24},
    {"direct RAM", withAccessClass(0, kAccessDirect), 0x80100000, 0x124},
    {"direct RAM mirror", withAccessClass(0, kAccessDirect), 0x00600000, 0x124},
    {"direct RAM keeping code", withAccessClass(OPF_KEEP_CODE, kAccessDirect), 0x80300000, 0x124},
    {"direct BIOS", withAccessClass(0, kAccessDirect), 0xBFC00000, 0x44},
    {"direct scratchpad", withAccessClass(0, kAccessDirect), 0x1F800000, 0x3E4},
    {"direct scratchpad keeping code", withAccessClass(OPF_KEEP_CODE, kAccessDirect), 0x1F800000, 0x3E4},
};

TEST_P(EmitGuestLayout, LoadsAndStoresDoWhatTheInterpreterDoes) { expectEveryAccessAsTheInterpreter(); }

TEST_P(EmitFarGuestLayout, LoadsAndStoresDoWhatTheInterpreterDoes) { expectEveryAccessAsTheInterpreter(); }

void EmitGuestLayout::expectEveryAccessAsTheInterpreter() {
    const struct {
        u32 op;
        OpcodeEmitter emitter;
        bool store;
    } accesses[] = {
        {OP_LB, rec_LB, false}, {OP_LHU, rec_LHU, false}, {OP_LW, rec_LW, false},
        {OP_SB, rec_SB, true},  {OP_SH, rec_SH, true},    {OP_SW, rec_SW, true},
    };
    u32 pc = kCode;
    for (const auto& access : accesses) {
        for (const Place& place : kPlaces) {
            // A store of the direct class reaches RAM or the scratchpad only; the BIOS is not
            // written to by guest code.
            if (access.store && std::string(place.name) == "direct BIOS") continue;
            SCOPED_TRACE(std::string(place.name) + " op " + std::to_string(access.op));
            Block& block = makeBlock({encodeImmediate(access.op, kT0, kT1, static_cast<u32>(place.imm))}, pc);
            pc += 0x40;
            record(block).flags = place.flags;
            reg(kT0) = place.base;
            reg(kT1) = 0xA1B2C3D4;
            expectSameAsInterpreter(block, access.emitter);
        }
    }
}

// A store revokes the block that holds its RAM word, whichever mirror it went through and
// whichever word of the block it is.
TEST_P(EmitGuestLayout, RamStoreRevokesTheBlockHoldingItsRamWord) {
    u32 pc = kCode;
    for (const Place& place : kPlaces) {
        if (accessClass(place.flags) != kAccessRam && accessClass(place.flags) != kAccessDirect) continue;
        const u32 guest = place.base + static_cast<u32>(static_cast<std::int32_t>(place.imm));
        if (translateAddress(guest) >= 0x800000) continue;  // not RAM
        const u32 ramWord = translateAddress(guest) & 0x1FFFFC;
        for (u32 position = 0; position < kVictimWords; ++position) {
            SCOPED_TRACE(std::string(place.name) + " word " + std::to_string(position));
            const u32 victimPc = 0x80000000 | (ramWord - 4 * position);
            compiledVictim(victimPc);
            Block& block = makeBlock({encodeImmediate(OP_SW, kT0, kT1, static_cast<u32>(place.imm))}, pc);
            pc += 0x40;
            record(block).flags = place.flags;
            reg(kT0) = place.base;
            runEmitted(block, rec_SW);
            EXPECT_EQ(lookupSlot(*state, victimPc) == nullptr, !(place.flags & OPF_KEEP_CODE));
            freeAllBlocks(*state->blockCache);
        }
    }
}

std::string layoutName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Mirrored" : "Unmirrored"; }

INSTANTIATE_TEST_SUITE_P(, EmitGuestLayout, ::testing::Bool(), layoutName);
INSTANTIATE_TEST_SUITE_P(, EmitFarGuestLayout, ::testing::Bool(), layoutName);

}  // namespace
}  // namespace psx::testing

#endif
