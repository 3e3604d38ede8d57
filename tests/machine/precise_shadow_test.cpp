/*
 * Tests the table that keeps a precise payload beside guest memory words and CPU registers. A
 * word's record is found by address and counts only while the word holds the value the record was
 * made for; stores through the core clear it. The shadow saves its changes into the core's undo
 * log, so a push and pop around them must bring back words, registers and the probe result
 * together. The tests cover addressing, clearing, switching on and off, page marks, load probes
 * and rollback, in the end with several of these nested in one another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>

#include "machine/game_hardware.hpp"
#include "machine/precise_shadow.hpp"

namespace {

using psx::InvalidationSource;
using psx::PrecisePayload;
using psx::PreciseShadow;

// Gives `extra` and the last tail byte fixed nonzero values, so a copy that drops the fields no
// argument sets is noticed by same().
PrecisePayload payload(float x, float y, float depth = 0, float depthOffset = 0, std::uint32_t provenance = 0) {
    PrecisePayload p;
    p.x = x;
    p.y = y;
    p.depth = depth;
    p.depthOffset = depthOffset;
    p.extra = 0.25f;
    p.provenance = provenance;
    p.tail[19] = 0x7E;
    return p;
}

// Compares the whole payload byte by byte. A lookup that found nothing counts as a mismatch, so
// the callers need no separate check for it.
bool same(const std::optional<PrecisePayload>& found, const PrecisePayload& expected) {
    return found && std::memcmp(&*found, &expected, sizeof expected) == 0;
}

// The title probe: the low 3 bits of the loaded value as a signed number, times 4.
std::int32_t lowBitsTimesFour(std::uint32_t value) { return (static_cast<std::int32_t>(value << 29) >> 29) * 4; }
std::int32_t loadedValueItself(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// In order: the function's address, the instruction word of the load, the callback for the loaded
// value, and the factor used when the result is applied to a depth.
constexpr psx::LoadProbe kTitleProbe{0x80044504, 0x8FD00004, lowBitsTimesFour, 0};

// Gives each test a machine of its own with the shadow already on. The two references point into
// the hardware object, which therefore has to be declared first.
class VertexShadow : public ::testing::Test {
protected:
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    PreciseShadow& shadow = core.preciseShadow;

    VertexShadow() { shadow.setEnabled(true); }
    // A record for the word's current value.
    void shadowWord(std::uint32_t address, const PrecisePayload& p) { shadow.setWord(address, core.read32(address), p); }
    // Looks up with the word's current value, so false can mean either that the record is gone or
    // that the word has changed. Tests that want to prove clearing must leave the value as it was.
    bool shadowed(std::uint32_t address) { return shadow.lookup(address, core.read32(address)).has_value(); }
};

// While the shadow is off, setWord is ignored and does not even create the tables.
TEST(VertexShadowPowerOn, StartsDisabledWithoutTablesAndSavesIntoTheCoresUndoLog) {
    auto hw = psx::makeGameHardware();
    PreciseShadow& shadow = hw->core.preciseShadow;
    EXPECT_FALSE(shadow.enabled());
    shadow.setWord(0x80000100, 7, payload(1, 2));
    EXPECT_FALSE(shadow.hasTables());

    shadow.setEnabled(true);
    shadow.addLoadProbe(kTitleProbe);
    // The record made inside this level disappears with the pop, which shows that the shadow saves
    // into this very log.
    hw->core.undoLog.push();
    shadow.setWord(0x80000100, 7, payload(1, 2));
    EXPECT_TRUE(shadow.lookup(0x80000100, 7));
    hw->core.undoLog.pop();
    EXPECT_FALSE(shadow.lookup(0x80000100, 7));

    // Power-on also drops the registered probe, as the empty filter below shows; whoever needs
    // probes has to add them again.
    hw->core.powerOn(nullptr);
    EXPECT_FALSE(shadow.enabled());
    EXPECT_FALSE(shadow.hasTables());
    EXPECT_EQ(shadow.probeFilter(), 0u);
}

// The upper address bits and the two low bits do not count, and RAM repeats every 2 MiB:
// 0xA0200010 and 0x00000013 both give word 4. The 1 KiB scratchpad follows RAM's 0x80000 words, so
// 0x9F8003FC gives 0x80000 + 0x3FC / 4 = 0x800FF. The last four addresses lie just past the
// scratchpad, beyond RAM's mirrors, among the I/O registers and just below the scratchpad.
TEST(VertexShadowWordIndex, RamMirrorsAndScratchpadHaveWordsOtherAddressesNone) {
    struct Case {
        std::uint32_t address, index;
    };
    const Case cases[] = {
        {0x80000010, 0x4},     {0x00000013, 0x4},        {0xA0200010, 0x4},     {0x40600010, 0x4},
        {0x801FFFFC, 0x7FFFF}, {0x1F800000, 0x80000},    {0x9F8003FC, 0x800FF}, {0xBF800101, 0x80040},
        {0x1F800400, PreciseShadow::kNoWord}, {0x00900000, PreciseShadow::kNoWord},
        {0x1F801070, PreciseShadow::kNoWord}, {0x1F7FFFFC, PreciseShadow::kNoWord},
    };
    for (const Case& c : cases) EXPECT_EQ(PreciseShadow::wordIndex(c.address), c.index) << std::hex << c.address;
}

TEST_F(VertexShadow, WordsWithoutAnIndexGetNoRecord) {
    shadow.setWord(0x1F800400, 1, payload(1, 1));
    shadow.setWord(0x00900000, 1, payload(1, 1));
    // Switching on does not create the tables by itself, and neither does a word without an index.
    // The scratchpad word below is the first that needs them.
    EXPECT_FALSE(shadow.hasTables());
    shadow.setWord(0x9F8003FC, 1, payload(1, 1));
    EXPECT_TRUE(shadow.wordValid(0x800FF));
    EXPECT_TRUE(shadow.lookup(0x1F8003FC, 1));
}

TEST_F(VertexShadow, RecordIsTrustedOnlyWhileTheWordHoldsItsValue) {
    const PrecisePayload p = payload(16.25f, 64.5f, 300, 0, 0x80031124);
    core.write32(0x80001000, 0x00400010, InvalidationSource::MappedStore);
    shadow.setWord(0x80001000, 0x00400010, p);
    // The record was made at 0x80001000 and is found through a mirror in another segment, since
    // both names give the same word index.
    EXPECT_TRUE(same(shadow.lookup(0xA0201000, core.read32(0x80001000)), p));

    const std::uint32_t behindTheShadowsBack = 0x00400011;
    // Writes RAM directly, so no store note reaches the shadow and the record stays in the table.
    // The changed value alone must make the lookup refuse it.
    std::memcpy(&core.ram[0x1000], &behindTheShadowsBack, 4);
    EXPECT_FALSE(shadow.lookup(0x80001000, core.read32(0x80001000)));
}

TEST_F(VertexShadow, StoresThroughTheMemoryApiClearEveryWordTheyTouch) {
    // Every store writes the bytes already there: only the store note can clear the records.
    struct Case {
        const char* name;
        std::function<void(psx::Core&)> store;
        bool cleared[3];  // the words at 0x80001000, 0x80001004, 0x80001008
    };
    const std::uint8_t zeros[6] = {};
    // The touched bytes decide what is cleared. The word at +2 covers 0x1002 to 0x1005 and so two
    // words; the block of six bytes covers 0x1003 to 0x1008 and so all three; the mirror address
    // 0x00601004 is RAM offset 0x1004, the middle word.
    const Case cases[] = {
        {"byte", [](psx::Core& c) { c.write8(0x80001001, 0, InvalidationSource::MappedStore); }, {true, false, false}},
        {"halfword", [](psx::Core& c) { c.write16(0x80001006, 0, InvalidationSource::Cpu); }, {false, true, false}},
        {"word at +2", [](psx::Core& c) { c.write32(0x80001002, 0, InvalidationSource::MappedStore); },
         {true, true, false}},
        {"poke", [](psx::Core& c) { c.poke32(0x80001008, 0); }, {false, false, true}},
        {"block", [&](psx::Core& c) { c.writeBlock(0x80001003, zeros, InvalidationSource::Dma); }, {true, true, true}},
        {"neighbour", [](psx::Core& c) { c.write32(0x80000FFC, 0, InvalidationSource::MappedStore); },
         {false, false, false}},
        {"mirror", [](psx::Core& c) { c.write8(0x00601004, 0, InvalidationSource::MappedStore); }, {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes all three records anew, because the case before may have cleared some of them.
        for (std::uint32_t i = 0; i < 3; ++i) shadowWord(0x80001000 + 4 * i, payload(1, 2));
        c.store(core);
        for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(!shadowed(0x80001000 + 4 * i), c.cleared[i]) << "word " << i;
    }
}

// A range clears exactly the words it touches, as clearing them one by one would, and an undo
// level's rollback brings them back: ranges across groups of 64 words, over many groups, from and
// to the middle of a word, over RAM's end into its start, through a mirror and in the scratchpad.
TEST_F(VertexShadow, ARangeClearsTheWordsItTouchesAndTheRollbackBringsThemBack) {
    struct Case {
        std::uint32_t address, length;
    };
    // A group of 64 words spans 0x100 bytes. The first range covers 0x10F8 to 0x1107 and crosses a
    // group border at 0x1100; the second starts at the last byte of one word and ends at the first
    // byte of another; the fourth runs over RAM's end and goes on at offset 0; the last spans
    // sixteen whole groups.
    const Case cases[] = {{0x800010F8, 16},  {0x80001003, 0x402}, {0x80001100, 4},
                          {0x801FFFF0, 0x20}, {0x1F8001F6, 12},   {0x00601FFD, 0x103},
                          {0x80002000, 0x1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " + " << c.length);
        // A second machine serves as the reference: it gets the same records, but its words are
        // cleared one at a time.
        auto hw2 = psx::makeGameHardware();
        PreciseShadow& byWord = hw2->core.preciseShadow;
        byWord.setEnabled(true);
        // Records on every word of the range and on 64 words either side of it.
        const std::uint32_t from = (c.address & ~3u) - 256, to = c.address + c.length + 256;
        // The x value differs between neighbouring words, so a rollback that puts a record on the
        // wrong word is caught and not just counted as present.
        for (std::uint32_t at = from; at < to; at += 4) {
            shadowWord(at, payload(static_cast<float>(at & 0xFFF), 1));
            byWord.setWord(at, hw2->core.read32(at), payload(static_cast<float>(at & 0xFFF), 1));
        }
        core.undoLog.push();
        shadow.clearRange(c.address, c.length);
        // Counts in 64 bits so that the end of the range cannot wrap, and starts at the word that
        // holds the first byte.
        for (std::uint64_t at = c.address & ~3u; at < std::uint64_t{c.address} + c.length; at += 4)
            byWord.clearWord(PreciseShadow::wordIndex(static_cast<std::uint32_t>(at)));
        for (std::uint32_t at = from; at < to; at += 4)
            ASSERT_EQ(shadowed(at), byWord.lookup(at, hw2->core.read32(at)).has_value()) << std::hex << at;
        core.undoLog.pop();
        for (std::uint32_t at = from; at < to; at += 4)
            EXPECT_TRUE(same(shadow.lookup(at, core.read32(at)), payload(static_cast<float>(at & 0xFFF), 1)))
                << "after the rollback " << std::hex << at;
    }
}

TEST_F(VertexShadow, ScratchpadStoresClearScratchpadRecords) {
    shadowWord(0x1F800100, payload(1, 2));
    // Hits the upper half of the recorded word and writes the zeros already there, so the lookup
    // can fail only because the record was cleared.
    core.write16(0x1F800102, 0, InvalidationSource::MappedStore);
    EXPECT_FALSE(shadowed(0x1F800100));
}

TEST_F(VertexShadow, SwitchingOffAndOnLosesEveryRecord) {
    shadowWord(0x80001000, payload(1, 2));
    shadow.setRegister(5, 1, payload(1, 2));
    shadow.setEnabled(true);  // the same state changes nothing
    EXPECT_TRUE(shadowed(0x80001000));
    EXPECT_EQ(shadow.trackedRegisters(), 1u << 5);

    shadow.setEnabled(false);
    EXPECT_FALSE(shadow.hasTables());
    EXPECT_EQ(shadow.trackedRegisters(), 0u);
    // While the shadow is off, setting words, setting registers and keeping a range must all be
    // ignored; none of them may bring the tables back.
    shadowWord(0x80001000, payload(1, 2));
    shadow.setRegister(5, 1, payload(1, 2));
    shadow.keepRange(0x80001000, 4);
    EXPECT_FALSE(shadow.hasTables());
    EXPECT_EQ(shadow.trackedRegisters(), 0u);

    shadow.setEnabled(true);
    EXPECT_FALSE(shadowed(0x80001000));
}

// RAM's pages by any of its names, then the scratchpad as the page after RAM's. A page stays
// marked when its record is cleared, since a rollback may bring the record back; switching off
// and a reset take the marks away, and only the lent bit. Flags lent later take the place of the
// first ones, and taking the first ones back then leaves them lent.
TEST_F(VertexShadow, PagesOfRecordsAreMarkedInTheLentFlags) {
    std::array<std::uint8_t, PreciseShadow::kPageCount> flags{};
    // Bit 0x01 stands for another user of the same bytes. It has to survive each mark and unmark,
    // so a marked page reads 0x11 and an unmarked one 0x01.
    flags.fill(0x01);
    const auto expectMarked = [&](std::initializer_list<std::uint32_t> pages) {
        for (std::uint32_t page = 0; page < PreciseShadow::kPageCount; ++page) {
            const bool marked = std::ranges::find(pages, page) != pages.end();
            EXPECT_EQ(flags[page], marked ? 0x11 : 0x01) << "page " << page;
        }
    };
    shadowWord(0x80001000, payload(1, 2));
    // Lending marks the pages that already hold records: page 1 got its record before there were
    // any flags.
    shadow.lendPageFlags(flags.data(), 0x10);
    expectMarked({1});
    shadowWord(0xA0203004, payload(1, 2));
    shadowWord(0x1F8003FC, payload(1, 2));
    // Clears the record on page 1, whose mark stays.
    core.write32(0x80001000, 5, InvalidationSource::MappedStore);
    expectMarked({1, 3, PreciseShadow::kPageCount - 1});

    shadow.setEnabled(false);
    expectMarked({});
    shadow.setEnabled(true);
    shadowWord(0x80005000, payload(1, 2));
    expectMarked({5});
    // The reset takes the marks away but not the lending itself: the record made after it marks
    // page 6 in the same flags.
    shadow.reset(core.undoLog);
    expectMarked({});
    shadow.setEnabled(true);
    shadowWord(0x80006000, payload(1, 2));
    expectMarked({6});

    std::array<std::uint8_t, PreciseShadow::kPageCount> later{};
    shadow.lendPageFlags(later.data(), 0x10);
    // Taking back compares the pointer with the flags now lent, so a late call from the earlier
    // lender does nothing.
    shadow.takeBackPageFlags(flags.data());  // these are no longer the lent ones
    shadowWord(0x80007000, payload(1, 2));
    expectMarked({6});
    EXPECT_EQ(later[7], 0x10);
    shadow.takeBackPageFlags(later.data());
    shadowWord(0x80008000, payload(1, 2));
    EXPECT_EQ(later[8], 0);
}

TEST_F(VertexShadow, RegistersTakeRecordsFromMovesAndLoads) {
    const PrecisePayload moved = payload(3, 4), loaded = payload(5, 6);
    // Register 0 is fixed at zero on this CPU, and 32 and up do not exist. Such numbers are
    // ignored, and asking for their record gives null.
    shadow.setRegister(0, 1, moved);
    shadow.setRegister(32, 1, moved);
    shadow.loadRegister(33, loaded, 1);
    EXPECT_EQ(shadow.trackedRegisters(), 0u);
    EXPECT_EQ(shadow.trackedRecord(40), nullptr);

    shadow.setRegister(5, 0x10, moved);
    // A record that comes from a load is also flagged as derived. Note that the payload comes
    // before the value here, the other way round from setRegister.
    shadow.loadRegister(6, loaded, 0x20);
    EXPECT_EQ(shadow.trackedRegisters(), (1u << 5) | (1u << 6));
    EXPECT_EQ(shadow.derivedRegisters(), 1u << 6);
    ASSERT_NE(shadow.trackedRecord(6), nullptr);
    EXPECT_EQ(shadow.trackedRecord(6)->value, 0x20u);
    EXPECT_TRUE(same(shadow.trackedRecord(6)->payload, loaded));

    // Setting the register directly replaces the loaded record and takes the derived flag away
    // with it.
    shadow.setRegister(6, 0x30, moved);
    EXPECT_EQ(shadow.derivedRegisters(), 0u);
    // A load from a word without a record must drop what the register had, or the old payload
    // would pass for the newly loaded value.
    shadow.loadRegister(5, std::nullopt, 0x40);
    shadow.clearRegister(6);
    EXPECT_EQ(shadow.trackedRegisters(), 0u);
    EXPECT_EQ(shadow.trackedRecord(5), nullptr);
}

TEST_F(VertexShadow, LoadProbeFiresOnlyForItsFunctionAndInstruction) {
    shadow.addLoadProbe(kTitleProbe);
    // The first probe for a function wins. The filter keeps its single bit, and the ignored
    // probe's instruction does not fire below.
    shadow.addLoadProbe({0x80044504, 0x8C820000, loadedValueItself, 1});  // same function: ignored
    EXPECT_EQ(shadow.probeFilter(), 1u << 20);
    EXPECT_EQ(PreciseShadow::probeFilterBit(0x8FD00004), 1u << 20);

    // The function and the instruction both have to match. These two calls miss one each, and a
    // key of 0 means that there is no result.
    shadow.runLoadProbe({0x80031124, 0x8FD00004, 3});
    shadow.runLoadProbe({0x80044504, 0x8C820000, 3});
    EXPECT_EQ(shadow.probeResult().key, 0u);

    struct Case {
        std::uint32_t loaded;
        std::int32_t result;
    };
    // The low three bits are read as a number from -4 to 3 and multiplied by 4: 4 is -4 and gives
    // -16, 7 is -1 and gives -4, and 0xFFFFFFFB has the low bits 011 and gives 12.
    for (const Case& c : {Case{0, 0}, Case{3, 12}, Case{4, -16}, Case{7, -4}, Case{0xFFFFFFFB, 12}}) {
        shadow.runLoadProbe({0x80044504, 0x8FD00004, c.loaded});
        EXPECT_EQ(shadow.probeResult().key, 0x80044504u);
        EXPECT_EQ(shadow.probeResult().result, c.result) << c.loaded;
    }
    shadow.clearProbeResult();
    EXPECT_EQ(shadow.probeResult().key, 0u);
    EXPECT_EQ(shadow.probeResult().result, 0);
}

TEST_F(VertexShadow, ProbeWithoutCallbackIsRefused) {
    shadow.addLoadProbe({0x80044504, 0x8FD00004, nullptr, 0});
    EXPECT_EQ(shadow.probeFilter(), 0u);
    shadow.runLoadProbe({0x80044504, 0x8FD00004, 3});
    EXPECT_EQ(shadow.probeResult().key, 0u);
}

TEST_F(VertexShadow, AppliedProbeShiftsTheDepthByTheLastResult) {
    struct Case {
        float factor, depth, depthOffset;
        float expectedDepth, expectedOffset;
    };
    // The probe result is 8 throughout. Factor 0 moves 16 from the depth to the offset, 100 to 84
    // and 2 to 18; factor 1 moves 24. A depth of 10 stops at 0 while the offset still gets the
    // full 16, and a depth of 0 leaves both as they are.
    const Case cases[] = {
        {0, 100, 2, 84, 18},
        {0, 10, 2, 0, 18},
        {0, 0, 2, 0, 2},
        {1, 100, 2, 76, 26},
    };
    for (const Case& c : cases) {
        // A shadow on its own, never switched on: probes work without the tables.
        PreciseShadow probed;
        probed.addLoadProbe({0x80044504, 0x8FD00004, loadedValueItself, c.factor});
        probed.runLoadProbe({0x80044504, 0x8FD00004, 8});
        const PrecisePayload in = payload(7, 9, c.depth, c.depthOffset, 0x80044504);
        const PrecisePayload out = probed.applyProbe(in);
        EXPECT_FLOAT_EQ(out.depth, c.expectedDepth) << c.depth;
        EXPECT_FLOAT_EQ(out.depthOffset, c.expectedOffset) << c.depth;
        EXPECT_EQ(out.x, in.x);
        EXPECT_EQ(out.provenance, in.provenance);
    }
}

TEST_F(VertexShadow, RollbackRestoresWordsRegistersAndTheProbeResult) {
    const PrecisePayload before = payload(1, 1), during = payload(2, 2);
    shadow.addLoadProbe({0x80044504, 0x8FD00004, loadedValueItself, 0});
    shadow.setWord(0x80001000, 1, before);
    shadowWord(0x80001100, before);
    shadow.setRegister(5, 1, before);
    shadow.runLoadProbe({0x80044504, 0x8FD00004, 8});

    core.undoLog.push();
    // The level changes state in different ways: it replaces a record, adds one where there was
    // none, clears one through a store, and changes registers and the probe result. The pop has to
    // undo each of them.
    shadow.setWord(0x80001000, 2, during);
    shadow.setWord(0x80001004, 2, during);
    core.write32(0x80001100, 0, InvalidationSource::MappedStore);
    shadow.setRegister(5, 2, during);
    shadow.loadRegister(7, during, 2);
    shadow.runLoadProbe({0x80044504, 0x8FD00004, 5});
    core.undoLog.pop();

    EXPECT_TRUE(same(shadow.lookup(0x80001000, 1), before));
    EXPECT_FALSE(shadow.lookup(0x80001000, 2));
    EXPECT_FALSE(shadow.lookup(0x80001004, 2));
    EXPECT_TRUE(shadowed(0x80001100));
    EXPECT_EQ(shadow.trackedRegisters(), 1u << 5);
    EXPECT_EQ(shadow.derivedRegisters(), 0u);
    EXPECT_TRUE(same(shadow.trackedRecord(5)->payload, before));
    EXPECT_EQ(shadow.probeResult().result, 8);

    // The earlier level is closed, so the clearing has to be saved afresh in this one.
    core.undoLog.push();
    shadow.clearProbeResult();
    shadow.clearRegister(5);
    core.undoLog.pop();
    EXPECT_EQ(shadow.probeResult().key, 0x80044504u);
    EXPECT_EQ(shadow.trackedRegisters(), 1u << 5);
}

TEST_F(VertexShadow, EachNestedLevelSavesWhatItChanges) {
    shadowWord(0x80001000, payload(1, 1));
    shadow.setRegister(5, 1, payload(1, 1));
    core.undoLog.push();
    // The second pass opens a new level after the first was rolled back. It fails if the shadow
    // still takes the word and register as saved from the first pass.
    for (int inner = 0; inner < 2; ++inner) {
        SCOPED_TRACE(inner);
        core.undoLog.push();
        core.write8(0x80001000, 0, InvalidationSource::MappedStore);
        shadow.clearRegister(5);
        EXPECT_FALSE(shadowed(0x80001000));
        core.undoLog.pop();
        EXPECT_TRUE(shadowed(0x80001000));
        EXPECT_EQ(shadow.trackedRegisters(), 1u << 5);
    }
    // The inner levels have restored their own changes, so the outer level must now save the state
    // itself before this first change of its own.
    core.write8(0x80001000, 0, InvalidationSource::MappedStore);
    shadow.clearRegister(5);
    core.undoLog.pop();
    EXPECT_TRUE(shadowed(0x80001000));
    EXPECT_EQ(shadow.trackedRegisters(), 1u << 5);
}

TEST_F(VertexShadow, KeptSpanKeepsItsRecordsThroughTheRollback) {
    core.undoLog.push();
    // The address is in the low 32 bits and the length in the high ones, so this keeps 0x80003000
    // to 0x80003007. The record at 0x80003004 is made after the call and survives all the same;
    // the one at 0x80003800 lies outside and is undone.
    psx::keepSpan(core, 0x80003000 | std::uint64_t{8} << 32);
    shadowWord(0x80003004, payload(1, 1));
    shadowWord(0x80003800, payload(2, 2));
    core.undoLog.pop();
    EXPECT_TRUE(shadowed(0x80003004));
    EXPECT_FALSE(shadowed(0x80003800));
}

TEST_F(VertexShadow, SwitchingOffInsideOpenLevelsLeavesNothingToBringBack) {
    for (int levels = 1; levels <= 2; ++levels) {
        SCOPED_TRACE(levels);
        shadowWord(0x80001000, payload(1, 1));
        shadowWord(0x80001004, payload(1, 1));
        shadow.setRegister(5, 1, payload(1, 1));
        // With two levels open, the changes are saved in the inner one and the outer has nothing
        // of them; both cases must leave the shadow empty.
        for (int i = 0; i < levels; ++i) core.undoLog.push();
        // Each of these saves what it changes: the valid bits, the register table, a record.
        core.write8(0x80001004, 0x55, InvalidationSource::MappedStore);
        shadow.setRegister(6, 1, payload(2, 2));
        shadowWord(0x80003000, payload(3, 3));
        shadow.setEnabled(false);
        EXPECT_FALSE(shadow.hasTables());
        for (int i = 0; i < levels; ++i) core.undoLog.pop();  // the rollbacks write into the released tables
        EXPECT_EQ(core.read8(0x80001004), 0u) << "guest RAM is rolled back";
        EXPECT_FALSE(shadow.hasTables());
        EXPECT_EQ(shadow.trackedRegisters(), 0u);

        shadow.setEnabled(true);
        EXPECT_FALSE(shadowed(0x80001000));
        EXPECT_FALSE(shadowed(0x80001004));
        EXPECT_FALSE(shadowed(0x80003000));
        EXPECT_EQ(shadow.trackedRegisters(), 0u);
    }
}

TEST_F(VertexShadow, RecordsMadeAfterSwitchingBackOnInsideALevelAreUndone) {
    shadow.setRegister(5, 1, payload(1, 1));
    // Register 5 was tracked before this level. Its record still must not return with the pop,
    // because the shadow was switched off in between.
    core.undoLog.push();
    shadow.setRegister(6, 1, payload(1, 1));
    shadow.setEnabled(false);
    shadow.setEnabled(true);
    shadowWord(0x80001000, payload(2, 2));
    shadow.setRegister(7, 1, payload(2, 2));
    EXPECT_TRUE(shadowed(0x80001000));
    core.undoLog.pop();
    EXPECT_FALSE(shadowed(0x80001000));
    EXPECT_EQ(shadow.trackedRegisters(), 0u) << "the register table as it was when switched back on";
}

// On, off and on again across nested levels: whatever was switched off never comes back, and
// what was made after switching on is undone by the level it was made in.
TEST_F(VertexShadow, OnOffOnAcrossNestedLevelsBringsNoSwitchedOffRecordBack) {
    shadowWord(0x80001000, payload(1, 1));  // before any level
    shadow.setRegister(5, 1, payload(1, 1));
    core.undoLog.push();
    shadowWord(0x80001004, payload(2, 2));
    shadow.setRegister(6, 1, payload(2, 2));
    core.undoLog.push();
    shadow.setEnabled(false);
    shadow.setEnabled(true);
    shadowWord(0x80001008, payload(3, 3));
    shadow.setRegister(7, 1, payload(3, 3));
    // Ends only the inner level: it undoes the word and register made after switching on, but must
    // not revive those that were there before the switch.
    core.undoLog.pop();
    EXPECT_FALSE(shadowed(0x80001008));
    EXPECT_EQ(shadow.trackedRegisters(), 0u);
    shadowWord(0x8000100C, payload(4, 4));
    shadow.setRegister(8, 1, payload(4, 4));
    // A second switch, this time in the outer level, after a record was made there. The final pop
    // meets saved state from before and after it.
    shadow.setEnabled(false);
    shadow.setEnabled(true);
    shadowWord(0x80001010, payload(5, 5));
    shadow.setRegister(9, 1, payload(5, 5));
    core.undoLog.pop();
    for (std::uint32_t a = 0x80001000; a <= 0x80001010; a += 4) EXPECT_FALSE(shadowed(a)) << std::hex << a;
    EXPECT_EQ(shadow.trackedRegisters(), 0u);

    // The shadow still works after the levels are gone.
    shadowWord(0x80001000, payload(6, 6));
    EXPECT_TRUE(same(shadow.lookup(0x80001000, core.read32(0x80001000)), payload(6, 6)));
}

// The count runs on past the ring's 64 entries, so the latest entry is (count - 1) modulo 64:
// count 64 reads entry 63, at 0x800100FC, and count 65 reads entry 0 again. With nothing
// dispatched yet the provenance is 0.
TEST_F(VertexShadow, GuestProvenanceIsTheTopOfTheDispatchRing) {
    EXPECT_EQ(psx::guestProvenance(core), 0u);
    for (std::uint32_t i = 0; i < 64; ++i) core.dispatchRing.entries[i].pc = 0x80010000 + 4 * i;
    struct Case {
        std::uint64_t count;
        std::uint32_t pc;
    };
    for (const Case& c : {Case{1, 0x80010000}, Case{3, 0x80010008}, Case{64, 0x800100FC}, Case{65, 0x80010000}}) {
        core.dispatchRing.count = c.count;
        EXPECT_EQ(psx::guestProvenance(core), c.pc) << c.count;
    }
}

}  // namespace
