/*
 * Covers the core's memory interface from address decoding up to its hooks. Guest addresses are
 * resolved to RAM, scratchpad or the I/O bus, and stores are followed to the bytes they change and
 * to the code invalidations they cause, counted per source by the executor. The range helpers
 * behind those invalidations are tested on their own with tables. The last tests attach store
 * hooks and a journal to the core and check which accesses each one is shown.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"

namespace {

using psx::InvalidationSource;

class MemoryApi : public ::testing::Test {
protected:
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;

    // The count accumulates over the life of the machine, and each test has its own, so it starts
    // at zero.
    std::uint64_t dropped(InvalidationSource source) { return core.executor().invalidations(source); }
};

TEST_F(MemoryApi, AddressesDecodeIntoRamMirrorsAndScratchpad) {
    struct Case {
        std::uint32_t address, size;
        const std::uint8_t* expected;
    };
    // The top three address bits are ignored and RAM repeats every 2 MiB, so 0x80200000 and
    // 0x00600000 both give offset 0. A span must fit wholly inside one region: 4 bytes at 0x1FFFFE
    // get no pointer even though a mirror follows. The end must not be computed in 32 bits
    // unchecked, since 0x10 + 0xFFFFFFF8 wraps to 8 and would look valid.
    const Case cases[] = {
        {0x80200000, 4, &core.ram[0]},          {0xA0400000, 4, &core.ram[0]},
        {0x00600000, 4, &core.ram[0]},          {0xC0001000, 4, &core.ram[0x1000]},
        {0x001FFFFC, 4, &core.ram[0x1FFFFC]},   {0x001FFFFE, 4, nullptr},
        {0x1F8003FE, 2, &core.scratchpad[0x3FE]}, {0x9F800010, 4, &core.scratchpad[0x10]},
        {0x1F8003FE, 4, nullptr},               {0x1F801070, 4, nullptr},
        // Spans whose end wraps past 4 GiB back into the window.
        {0x80000010, 0xFFFFFFF8, nullptr},      {0x1F800010, 0xFFFFFFF0, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core.hostPointer(c.address, c.size), c.expected) << std::hex << c.address << " size " << c.size;
}

TEST_F(MemoryApi, UnalignedWordStoreChangesExactlyFourBytes) {
    core.write32(0x80000101, 0x11223344, InvalidationSource::MappedStore);
    // Starts one byte before the store and ends one after it, so both neighbours are shown to stay
    // zero. The word lies in little-endian order.
    const std::uint8_t expected[6] = {0, 0x44, 0x33, 0x22, 0x11, 0};
    EXPECT_EQ(std::memcmp(&core.ram[0x100], expected, 6), 0);
    EXPECT_EQ(core.read32(0x00000101), 0x11223344u);
    // Reads the middle of the word, bytes 0x33 and 0x22, through another address alias.
    EXPECT_EQ(core.read16(0xA0000102), 0x2233u);
}

TEST_F(MemoryApi, WordCrossingScratchpadEndGoesToTheBusAndReadsZero) {
    core.write16(0x1F8003FE, 0xBEEF, InvalidationSource::MappedStore);
    EXPECT_EQ(core.read16(0x1F8003FE), 0xBEEFu);
    // Two bytes lie inside the scratchpad and two beyond it. The access is not split, so the
    // 0xBEEF just stored does not appear in the result.
    EXPECT_EQ(core.read32(0x1F8003FE), 0u);
}

TEST_F(MemoryApi, StoresDropCodeOncePokesNever) {
    core.write32(0x80010000, 1, InvalidationSource::MappedStore);
    core.write8(0x80010004, 1, InvalidationSource::Cpu);
    // Pokes change memory without counting as an invalidation, so the totals below come from the
    // two ordinary stores alone.
    core.poke32(0x80010008, 1);
    core.poke8(0x8001000C, 1);
    EXPECT_EQ(dropped(InvalidationSource::MappedStore), 1u);
    EXPECT_EQ(dropped(InvalidationSource::Cpu), 1u);

    const std::uint8_t bytes[64] = {};
    // A block of 64 bytes is reported as one drop, not one per byte or word.
    core.writeBlock(0x80020000, bytes, InvalidationSource::ModuleLoad);
    EXPECT_EQ(dropped(InvalidationSource::ModuleLoad), 1u);
    // An empty span writes nothing and must leave the count at 1.
    core.writeBlock(0x80020000, {}, InvalidationSource::ModuleLoad);
    EXPECT_EQ(dropped(InvalidationSource::ModuleLoad), 1u);
}

TEST_F(MemoryApi, BlockCrossingTheRamEndGoesByteByByteIntoTheMirror) {
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    // Two bytes fit before the RAM end at 0x200000 and the other two land at offsets 0 and 1.
    // Single words are treated differently: a 32-bit read at the same place ends the process, as
    // the death test shows.
    core.writeBlock(0x801FFFFE, bytes, InvalidationSource::Savestate);
    EXPECT_EQ(core.ram[0x1FFFFE], 1);
    EXPECT_EQ(core.ram[0x1FFFFF], 2);
    EXPECT_EQ(core.ram[0], 3);
    EXPECT_EQ(core.ram[1], 4);
    EXPECT_EQ(dropped(InvalidationSource::Savestate), 2u) << "one drop on each side of the RAM end";

    std::uint8_t back[4] = {};
    core.readBlock(0x001FFFFE, back);
    EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
}

TEST_F(MemoryApi, ReadStringStopsAtCapacityAndTerminates) {
    const char text[] = "twenty characters!!!";
    // 21 bytes are the 20 characters plus the terminator, which the second read needs in order to
    // stop.
    core.writeBlock(0x80030000, std::span(reinterpret_cast<const std::uint8_t*>(text), 21), InvalidationSource::MappedStore);
    char buffer[8];
    // One of the 8 bytes is kept for the terminator, so 7 characters are copied and the returned
    // length leaves the terminator out.
    EXPECT_EQ(core.readString(0x80030000, buffer, sizeof buffer), 7u);
    EXPECT_STREQ(buffer, "twenty ");
    char whole[32];
    EXPECT_EQ(core.readString(0x80030000, whole, sizeof whole), 20u);
    EXPECT_STREQ(whole, text);
}

TEST(MemoryApiDeathTest, WildPointerBelowIoEndsTheProcessWithTheFatalReport) {
    // This style runs the test binary again for the child process, so the child does not inherit
    // the state of threads already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto hw = psx::makeGameHardware();
            hw->core.regs[psx::kRegA0] = 0x80000100;
            hw->core.writeBlock(0x80000100, std::span(reinterpret_cast<const std::uint8_t*>("a name\0"), 7),
                                InvalidationSource::MappedStore);
            hw->core.read32(0x001FFFFE);
        },
        "string: a0=0x80000100 -> \"a name\"(.|\n)*FATAL: UNMAPPED RAM read32 @ 0x001FFFFE \\(phys 0x001FFFFE\\)");
    // RAM mirrors end at 0x00800000, so this address is neither RAM nor a device and the store is
    // fatal.
    EXPECT_DEATH(psx::makeGameHardware()->core.write8(0x00900000, 1, InvalidationSource::MappedStore),
                 "FATAL: UNMAPPED RAM write8 @ 0x00900000");
}

TEST(InvalidationRanges, RangesBecomePhysicalWholeWordParts) {
    struct Case {
        std::uint32_t low, high;
        bool all;
        std::vector<std::uint64_t> parts;
    };
    // Ranges are half-open. Ends are widened to whole words, so 0x10001 to 0x10002 becomes 0x10000
    // to 0x10004. A range covering the whole 512 MiB physical space sets all and lists no parts,
    // while an empty or reversed one gives neither. From 1 MiB to 9 MiB the mirrors cover all of
    // RAM, and the part above 8 MiB is kept unfolded.
    const Case cases[] = {
        {0x80010001, 0x80010002, false, {psx::packRange(0x10000, 0x10004)}},
        {0x9FFFFFFC, 0xA0000004, false, {psx::packRange(0x1FFFFFFC, 0x20000000), psx::packRange(0, 4)}},
        // RAM mirrors fold onto RAM offsets, continuing at offset 0 past each 2 MiB end.
        {0x801FFFFC, 0x80200004, false, {psx::packRange(0x1FFFFC, 0x200000), psx::packRange(0, 4)}},
        {0xA0600010, 0xA0600021, false, {psx::packRange(0x10, 0x24)}},
        {0x007FFFFE, 0x00800008, false, {psx::packRange(0x1FFFFC, 0x200000), psx::packRange(0x800000, 0x800008)}},
        {0x80100000, 0x80900000, false, {psx::packRange(0, 0x200000), psx::packRange(0x800000, 0x900000)}},
        {0x1FFFFFF8, 0x20000008, false, {psx::packRange(0x1FFFFFF8, 0x20000000), psx::packRange(0, 8)}},
        {0x00000000, 0x20000000, true, {}},
        {0x10, 0x10, false, {}},
        {0x20, 0x10, false, {}},
    };
    for (const Case& c : cases) {
        psx::PhysicalParts parts = psx::physicalParts(psx::packRange(c.low, c.high));
        EXPECT_EQ(parts.all, c.all) << std::hex << c.low;
        // Must stop the test on a mismatch, because the loop below indexes parts up to the
        // expected size.
        ASSERT_EQ(parts.count, c.parts.size()) << std::hex << c.low;
        for (std::size_t i = 0; i < c.parts.size(); ++i) EXPECT_EQ(parts.parts[i], c.parts[i]);
    }
}

TEST(InvalidationRanges, WrittenRangesStartPhysicalAndNeverWrap) {
    struct Case {
        std::uint32_t address;
        std::uint64_t bytes;
        std::uint64_t range;
    };
    // The start loses its top three bits but the end may pass 0x20000000: 0x1FFFFFF8 + 16 =
    // 0x20000008, which physicalParts later splits. Lengths are limited to 512 MiB. The 4ull keeps
    // the large product in 64 bits, where 32-bit arithmetic would wrap it.
    const Case cases[] = {
        {0x80010000, 16, psx::packRange(0x10000, 0x10010)},
        {0xFFFFFFF8, 16, psx::packRange(0x1FFFFFF8, 0x20000008)},
        {0x80000000, 0, psx::packRange(0, 0)},
        {0x80000000, 0x20000000, psx::packRange(0, 0x20000000)},
        {0x80000000, 4ull * 0xFFFE0001, psx::packRange(0, 0x20000000)},
    };
    for (const Case& c : cases) EXPECT_EQ(psx::writtenRange(c.address, c.bytes), c.range) << std::hex << c.address;
    EXPECT_TRUE(psx::physicalParts(psx::writtenRange(0x80000000, 0x20000000)).all);
}

TEST(InvalidationRanges, SourcesHaveTheirReportNames) {
    // The array order ties each name to an enum value from 0 to 6, so reordering the enum breaks
    // this test.
    const char* names[] = {"cpu", "mapped_store", "dma", "module_load", "debugger", "savestate", "native"};
    for (std::uint8_t i = 0; i < 7; ++i)
        EXPECT_EQ(psx::invalidationSourceName(static_cast<InvalidationSource>(i)), names[i]);
}

// Records what the debug attribution is told.
struct RecordingHooks : psx::StoreHooks {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> attributed;
    void attribute(std::uint32_t address, std::uint32_t size) override { attributed.emplace_back(address, size); }
};

TEST_F(MemoryApi, EveryStoreIsAttributed) {
    RecordingHooks hooks;
    core.storeHooks = &hooks;
    core.write32(0x80000200, 7, InvalidationSource::MappedStore);
    // Same address as before, so a store to a place already attributed has to be reported again.
    // The hook receives the guest address unmasked, with the size in bytes.
    core.write32(0x80000200, 9, InvalidationSource::MappedStore);
    ASSERT_EQ(hooks.attributed.size(), 2u);
    EXPECT_EQ(hooks.attributed[0], std::make_pair(0x80000200u, 4u));
    // The local hooks die before the fixture's machine, so the core must let go of them here.
    core.storeHooks = nullptr;
}

struct ScriptedJournal : psx::SideEffectJournal {
    Mode journalMode = Mode::Native;
    std::vector<std::uint32_t> recordedReads, recordedWrites;
    Mode mode() const override { return journalMode; }
    // Returning true supplies the value in place of the device. Returning false lets the real read
    // happen, after which it may be recorded.
    bool answerRead(std::uint32_t address, std::uint32_t, std::uint32_t& value) override {
        if (address != 0x1F801070) return false;
        value = 0x123;
        return true;
    }
    void recordRead(std::uint32_t address, std::uint32_t, std::uint32_t) override { recordedReads.push_back(address); }
    bool recordWrite(std::uint32_t address, std::uint32_t, std::uint32_t) override {
        recordedWrites.push_back(address);
        // False tells the core not to carry out the device write.
        return false;
    }
};

TEST_F(MemoryApi, JournalAnswersReadsAndAbsorbsDeviceWrites) {
    ScriptedJournal journal;
    core.journal = &journal;
    // Differs from the scripted 0x123, so the read below shows which side answered.
    hw->interrupts.stat = 0x4;
    EXPECT_EQ(core.read32(0x1F801070), 0x123u);
    EXPECT_EQ(core.read32(0x1F801074), 0u);
    EXPECT_EQ(journal.recordedReads, (std::vector<std::uint32_t>{0x1F801074}));

    core.write32(0x1F801070, 0, InvalidationSource::MappedStore);
    // Writing 0 to I_STAT would normally clear every bit, so the surviving 0x4 proves that the
    // write never reached the controller.
    EXPECT_EQ(hw->interrupts.stat, 0x4u);
    // A RAM store takes effect at once and is not offered to the journal, which is why
    // recordedWrites holds only the device address.
    core.write32(0x80000300, 5, InvalidationSource::MappedStore);
    EXPECT_EQ(core.read32(0x80000300), 5u);
    EXPECT_EQ(journal.recordedWrites, (std::vector<std::uint32_t>{0x1F801070}));

    journal.journalMode = psx::SideEffectJournal::Mode::Discarded;
    core.read32(0x1F801110);
    // In Discarded mode the read is not recorded, so the list still holds the one entry from
    // before.
    EXPECT_EQ(journal.recordedReads.size(), 1u);
    core.journal = nullptr;
}

}  // namespace
