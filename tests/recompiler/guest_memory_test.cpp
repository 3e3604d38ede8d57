// Loads and stores: partial words at every alignment, extensions, address aliases, faults, and
// the access class an opcode gets the first time it runs.

#include <format>
#include <string>

#include "tests/recompiler/recompiler_fixture.hpp"
#include "tests/support_mips/memset_loop.hpp"

namespace psx::testing {
namespace {

// Runs short MIPS programs against guest memory and checks what reached the registers, the host
// buffers and the block records. A test assembles its code at kCode, seeds registers and memory,
// calls run() and reads the outcome back. The second fixture gives the RAM map word routines that
// record their calls and touch no memory, so a value found in RAM or in t0 tells whether a routine
// or host memory served the access. The access class tests read the opcode flags after the run,
// because the class of a store through an ordinary register is settled when it first executes.
class GuestMemory : public RecompilerTest {};

struct PartialWordCase {
    const char* instruction;  // with a0 pointing at the word, t0 = 0x11223344
    std::uint32_t result;     // t0 for loads, the memory word for stores
};

// Offset 1 shows the pattern for loads: lwl brings the bytes at offsets 0 and 1 to the top of t0
// and keeps its low half, giving 0xCCDD3344, while lwr brings the bytes at offsets 1 to 3 to the
// bottom and keeps the top byte, giving 0x11AABBCC.
TEST_F(GuestMemory, PartialWordAccessesAtEveryAlignment) {
    // Memory 0xAABBCCDD is the bytes DD CC BB AA from the lowest address up.
    const PartialWordCase loads[] = {
        {"lwl $t0, 0($a0)", 0xDD223344}, {"lwl $t0, 1($a0)", 0xCCDD3344},
        {"lwl $t0, 2($a0)", 0xBBCCDD44}, {"lwl $t0, 3($a0)", 0xAABBCCDD},
        {"lwr $t0, 0($a0)", 0xAABBCCDD}, {"lwr $t0, 1($a0)", 0x11AABBCC},
        {"lwr $t0, 2($a0)", 0x1122AABB}, {"lwr $t0, 3($a0)", 0x112233AA},
    };
    // Stores mirror the loads. At offset 1 swl puts the top half of t0, 0x1122, into the low half
    // of the word, and swr puts the low three bytes, 0x223344, into the upper three and leaves DD
    // in place.
    const PartialWordCase stores[] = {
        {"swl $t0, 0($a0)", 0xAABBCC11}, {"swl $t0, 1($a0)", 0xAABB1122},
        {"swl $t0, 2($a0)", 0xAA112233}, {"swl $t0, 3($a0)", 0x11223344},
        {"swr $t0, 0($a0)", 0x11223344}, {"swr $t0, 1($a0)", 0x223344DD},
        {"swr $t0, 2($a0)", 0x3344CCDD}, {"swr $t0, 3($a0)", 0x44BBCCDD},
    };
    auto check = [&](const PartialWordCase& c, bool isLoad) {
        SCOPED_TRACE(c.instruction);
        loadAsm(std::format("{}\nsyscall", c.instruction));
        // All cases are assembled at the same address, so blocks built from the previous
        // instruction have to go before the next one runs there.
        recompilerInvalidateAll(state);
        setWord(kData, 0xAABBCCDD);
        reg(kA0) = kData;
        reg(kT0) = 0x11223344;
        run();
        EXPECT_EQ(isLoad ? reg(kT0) : word(kData), c.result);
        EXPECT_EQ(word(kData + 4), 0u) << "nothing beyond the word";
    };
    for (const PartialWordCase& c : loads) check(c, true);
    for (const PartialWordCase& c : stores) check(c, false);
}

// Little-endian order decides which bytes are read: 0x80010080 has 0x80 at offset 0 and the
// halfword 0x8001 at offset 2. Both have their top bit set, so signed and unsigned loads give
// different results.
TEST_F(GuestMemory, ByteAndHalfwordLoadsExtendAndStoresTouchOnlyTheirBytes) {
    loadAsm(R"(
        lb $t0, 0($a0)
        lbu $t1, 0($a0)
        lh $t2, 2($a0)
        lhu $t3, 2($a0)
        sb $a1, 4($a0)
        sh $a1, 10($a0)
        syscall)");
    setWord(kData, 0x80010080);
    // Words full of ones show which bytes a store left alone: sb changes the lowest byte of its
    // word, and sh at offset 10 the upper half of the word at offset 8.
    setWord(kData + 4, 0xFFFFFFFF);
    setWord(kData + 8, 0xFFFFFFFF);
    reg(kA0) = kData;
    reg(kA1) = 0x12345678;
    run();
    EXPECT_EQ(reg(kT0), 0xFFFFFF80u);
    EXPECT_EQ(reg(kT1), 0x00000080u);
    EXPECT_EQ(reg(kT2), 0xFFFF8001u);
    EXPECT_EQ(reg(kT3), 0x00008001u);
    EXPECT_EQ(word(kData + 4), 0xFFFFFF78u);
    EXPECT_EQ(word(kData + 8), 0x5678FFFFu);
}

// The pair at offsets 3 and 0 covers the four bytes 11 12 13 14 from kData + 1, which read as
// 0x14131211. The nop keeps the store out of the load's delay slot. Stored from kData + 0x25,
// three bytes land in the word at kData + 0x24 and the last, 0x14, in the next word.
TEST_F(GuestMemory, LeftRightPairsBecomeOneUnalignedAccess) {
    loadAsm(R"(
        lwl $t0, 3($a0)
        lwr $t0, 0($a0)
        nop
        swl $t0, 7($a1)
        swr $t0, 4($a1)
        syscall)");
    for (std::uint32_t i = 0; i < 8; ++i) ram[0x100000 + i] = static_cast<std::uint8_t>(0x10 + i);
    reg(kA0) = kData + 1;
    reg(kA1) = kData + 0x21;
    run();
    EXPECT_EQ(reg(kT0), 0x14131211u);
    EXPECT_EQ(word(kData + 0x24), 0x131211u << 8);
    EXPECT_EQ(ram[0x100028], 0x14);
    const Block* b = block(kCode);
    ASSERT_NE(b, nullptr);
    // Fusing rewrites the first opcode of a pair and zeroes the second, so the later opcodes keep
    // their indexes and addresses.
    EXPECT_EQ(opOf(b->opcodes[0].word), META_LWU);
    EXPECT_EQ(b->opcodes[1].word, 0u);
    EXPECT_EQ(opOf(b->opcodes[3].word), META_SWU);
    // The fused store carries the lowest address of the access, the 4 of swr, not the 7 of swl.
    EXPECT_EQ(simmOf(b->opcodes[3].word), 4);
    EXPECT_EQ(b->opcodes[4].word, 0u);
}

TEST_F(GuestMemory, SegmentsAndMirrorsReachTheSameMemory) {
    loadAsm(R"(
        lw $t0, 0($a0)
        lw $t1, 0($a1)
        lw $t2, 0($a2)
        lw $t3, 0($a3)
        lw $t4, 0($s0)
        syscall)");
    setWord(0x80000010, 0x11111111);
    std::uint32_t biosWord = 0x22222222, scratchWord = 0x33333333;
    // BIOS and scratchpad are filled through their host buffers, so the loads are checked against
    // memory that no guest address was used to write.
    std::memcpy(bios.data(), &biosWord, 4);
    std::memcpy(&scratchpad[0x10], &scratchWord, 4);
    reg(kA0) = 0xA0000010;  // KSEG1
    reg(kA1) = 0x80200010;  // first RAM mirror
    reg(kA2) = 0xBFC00000;
    reg(kA3) = 0x9FC00000;
    reg(kS0) = 0x1F800010;
    run();
    EXPECT_EQ(flags(), EXIT_SYSCALL);
    EXPECT_EQ(reg(kT0), 0x11111111u);
    EXPECT_EQ(reg(kT1), 0x11111111u);
    EXPECT_EQ(reg(kT2), 0x22222222u);
    EXPECT_EQ(reg(kT3), 0x22222222u);
    EXPECT_EQ(reg(kT4), 0x33333333u);
}

// The fault does not stop the block; the SYSCALL after it adds its flag to the fault's.
TEST_F(GuestMemory, AccessOutsideEveryMapFaultsAndLoadsZero) {
    loadAsm("lw $t0, 0($a0)\n addiu $t1, $zero, 7\n syscall");
    reg(kA0) = 0x80800000;
    // A nonzero old value, so that the 0 expected below must come from the failed load.
    reg(kT0) = 0x12345678;
    ::testing::internal::CaptureStderr();
    run();
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(flags(), EXIT_SEGFAULT | EXIT_SYSCALL);
    EXPECT_EQ(reg(kT0), 0u);
    EXPECT_EQ(reg(kT1), 7u);
    // The message shows the translated address: 0x80800000 without its segment bit is 0x00800000.
    EXPECT_NE(errors.find("ERROR: Segmentation fault in recompiled code: invalid load/store at address PC 0x00800000\n"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("ERROR: Was executing block PC 0x80010000\n"), std::string::npos) << errors;
}

// Fixture whose RAM map has its own word load and store. The recorders leave memory as it is and a
// load yields the fixed 0x5A5A5A5A.
class GuestMemoryWithRoutines : public RecompilerTest {
protected:
    struct Call {
        std::uint32_t address;
        void* host;
        std::uint32_t value;
    };
    std::vector<Call> loads, stores;
    MemoryMapOps routines{};
    bool watching = false;

    // The routines are captureless lambdas, so they find their fixture through the recompiler's
    // user data.
    static GuestMemoryWithRoutines& me(RecompilerState* s) {
        return *static_cast<GuestMemoryWithRoutines*>(recompilerUserData(s));
    }

    // The base SetUp runs first because it prepares the maps and a recompiler; recreate() then
    // makes the recompiler anew with the routines in place.
    void SetUp() override {
        RecompilerTest::SetUp();
        routines.storeWord = [](RecompilerState* s, std::uint32_t, void* host, std::uint32_t address, std::uint32_t value) {
            me(s).stores.push_back({address, host, value});
        };
        routines.loadWord = [](RecompilerState* s, std::uint32_t, void* host, std::uint32_t address) {
            me(s).loads.push_back({address, host, 0});
            return 0x5A5A5A5Au;
        };
        routines.watchesStores = [](RecompilerState* s) { return me(s).watching; };
        maps[kMapRam].ops = &routines;
        recreate();
    }
};

// The routine gets two views of one access: the address has lost its segment bit but keeps the
// mirror's 0x00200000, while the host pointer is already folded to offset 0x10 of RAM.
TEST_F(GuestMemoryWithRoutines, MirrorAccessReachesTheRamRoutinesWithTheTranslatedAddress) {
    loadAsm("lw $t0, 0($a0)\n syscall");
    reg(kA0) = 0x80200010;
    run();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].address, 0x00200010u);
    EXPECT_EQ(loads[0].host, ram.data() + 0x10);
    EXPECT_EQ(reg(kT0), 0x5A5A5A5Au);
}

TEST_F(GuestMemoryWithRoutines, FirstRunClassifiesTheStoreAndAsksForRecompilationOnce) {
    loadAsm("sw $t0, 0($a0)\n syscall");
    reg(kA0) = kData;
    run();
    Block* b = block(kCode);
    ASSERT_NE(b, nullptr);
    // kData lies in RAM, yet the store is classed as hardware because this map has a word store of
    // its own.
    EXPECT_EQ(accessClass(b->opcodes[0].flags), kAccessHardware);
    EXPECT_TRUE(b->flags & BLOCK_RECOMPILE);
    EXPECT_EQ(slot(kCode), nullptr);
    // The next entry finds the words unchanged and restores the slot; the classified store
    // leaves it alone.
    run();
    EXPECT_EQ(block(kCode), b);
    EXPECT_NE(slot(kCode), nullptr);
    EXPECT_EQ(stores.size(), 2u);
}

// The replaced memset loop writes host memory at once, unless the map's owner watches its
// stores: then each word goes to the map's word store as the loop's own store would.
TEST_F(GuestMemoryWithRoutines, AReplacedMemsetHandsItsWordsToAMapThatWatchesStores) {
    // Four instructions stand before the label, so the loop is a block of its own at kCode + 16.
    loadAsm(std::string("jal memset\n nop\n syscall\n nop\n memset:") + std::string(kMemsetLoopSource));
    // Code and recompiler are kept between the rounds, so the second passes only if the map is
    // asked again whether it watches, after the first round has run.
    for (const bool watched : {false, true}) {
        SCOPED_TRACE(watched);
        stores.clear();
        watching = watched;
        // Five words are set and the three in the middle are to be cleared; the last one, at kData
        // + 16, shows an overrun.
        for (std::uint32_t i = 0; i < 5; ++i) setWord(kData + 4 * i, 0xFFFFFFFF);
        reg(kA0) = kData + 4;
        reg(kA1) = 3;
        run();
        // Without the flag the guest loop itself would have run, and the checks below would say
        // nothing about the replacement.
        ASSERT_TRUE(block(kCode + 16) != nullptr && (block(kCode + 16)->flags & BLOCK_MEMSET));
        if (watched) {
            ASSERT_EQ(stores.size(), 3u);
            for (std::uint32_t i = 0; i < 3; ++i) {
                EXPECT_EQ(stores[i].address, (kData & 0x7FFFFFFF) + 4 + 4 * i);
                EXPECT_EQ(stores[i].host, host(kData + 4 + 4 * i));
                EXPECT_EQ(stores[i].value, 0u);
            }
            EXPECT_EQ(word(kData + 4), 0xFFFFFFFFu) << "the routine decides what the store does";
        } else {
            EXPECT_TRUE(stores.empty());
            for (std::uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(word(kData + 4 * i), 0u);
        }
        EXPECT_EQ(word(kData + 16), 0xFFFFFFFFu);
    }
}

// Both stores reach low RAM, at 0x100 and 0x104. The class of the first comes from the value t1
// holds when it runs, and a zero base gives hardware; the second has a constant address through
// $zero.
TEST_F(GuestMemory, BaseRegisterHoldingZeroIsTakenAsHardware) {
    loadAsm("sw $t0, 0x100($t1)\n sw $t0, 0x104($zero)\n syscall");
    reg(kT1) = 0;
    run();
    const Block* b = block(kCode);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(accessClass(b->opcodes[0].flags), kAccessHardware);
    EXPECT_EQ(accessClass(b->opcodes[1].flags), kAccessRam) << "known at build time";
}

}  // namespace
}  // namespace psx::testing
