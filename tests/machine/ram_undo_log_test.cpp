/*
 * Checks that memory written while an undo level is open goes back to its old bytes when the level
 * closes, except where a kept span lets a store stand. The UndoScopes tests drive this through a
 * whole machine: push() opens a level, core stores write, keepSpan() exempts a range, pop()
 * restores and core reads show the outcome. The later tests use a bare RamUndoLog on host arrays
 * and call keep(), save() and isKept() directly. Levels nest, so a store outlives them only if no
 * open level wants the old bytes back. A pop() needs an earlier push(), or the log aborts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"
#include "machine/precise_shadow.hpp"

namespace {

using psx::InvalidationSource;

// Packs a guest range into the one value keepSpan() takes: address in the low 32 bits, length in
// bytes in the high 32. The length is widened first because shifting a 32-bit value by 32 is
// undefined.
std::uint64_t span(std::uint32_t address, std::uint32_t length) { return address | std::uint64_t{length} << 32; }

// Redraw scopes over a machine whose RAM holds a distinct word everywhere, so that a restore
// from the wrong saved bytes shows.
class UndoScopes : public ::testing::Test {
protected:
    // Owns the machine that core and undo refer into, so it must stay declared before them:
    // members are initialised in declaration order.
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    psx::cpu::RamUndoLog& undo = core.undoLog;

    UndoScopes() {
        // Only the first 64 KiB gets the pattern, so a test that compares with original() must
        // stay below offset 0x10000.
        for (std::uint32_t offset = 0; offset < 0x10000; offset += 4) {
            const std::uint32_t word = 0xA5000000 | offset;
            std::memcpy(&core.ram[offset], &word, 4);
        }
    }
    // The word the constructor put at a guest address. The mask drops the segment and the two low
    // bits, so 0x80002004 gives 0xA5002004. From 64 KiB up the result would wrap and be wrong.
    static std::uint32_t original(std::uint32_t address) { return 0xA5000000 | (address & 0xFFFC); }
    // A running total for the machine, not a count per level. It can be compared with exact
    // numbers because gtest builds a new fixture for each test.
    std::uint64_t dropped() { return core.executor().invalidations(InvalidationSource::MappedStore); }
};

TEST_F(UndoScopes, StoreOutsideAnyScopeStaysAndDropsCode) {
    core.write32(0x80001000, 0x1234, InvalidationSource::MappedStore);
    EXPECT_EQ(dropped(), 1u);
    // An empty level opened after the store has nothing to give back, so closing it must leave
    // 0x1234 in place.
    undo.push();
    undo.pop();
    EXPECT_EQ(core.read32(0x80001000), 0x1234u);
}

// Stores inside a scope drop the code they write over as any store does: code compiled before
// the scope must not stand in for the bytes the scope's routines read.
TEST_F(UndoScopes, ScopeUndoesEveryStoreThatDropsCodeAsOutsideOne) {
    // The constructor leaves the scratchpad alone, so it gets a non-zero fill here; otherwise
    // bytes wrongly restored as zero would go unnoticed.
    core.scratchpad.fill(0x5C);
    const std::vector<std::uint8_t> ram(core.ram.begin(), core.ram.end());
    const std::vector<std::uint8_t> scratchpad(core.scratchpad.begin(), core.scratchpad.end());
    undo.push();
    core.write32(0x80001000, 1, InvalidationSource::MappedStore);
    core.write32(0x80001000, 2, InvalidationSource::MappedStore);
    // Overlaps the upper half of the word stored just before and the lower half of the next. The
    // word at 0x80001000 then has 2 in its low half and 3 in its high half, the 0x00030002 read
    // below.
    core.write32(0x80001002, 3, InvalidationSource::MappedStore);
    core.write8(0xA0001011, 4, InvalidationSource::MappedStore);
    core.write16(0x00201021, 5, InvalidationSource::MappedStore);  // a mirror, unaligned
    core.poke32(0x80001030, 6);
    // The 37 bytes not listed are zero, which also differs from the pattern. The 40 bytes reach
    // from 0x1100 to 0x1127 and so touch two 32-byte lines, yet count as one ModuleLoad
    // invalidation.
    const std::array<std::uint8_t, 40> block{7, 7, 7};
    core.writeBlock(0x80001100, block, InvalidationSource::ModuleLoad);
    core.write32(0x1F800010, 8, InvalidationSource::MappedStore);
    EXPECT_EQ(core.read32(0x80001000), 0x00030002u);
    EXPECT_EQ(dropped(), 6u);
    EXPECT_EQ(core.executor().invalidations(InvalidationSource::ModuleLoad), 1u);
    undo.pop();
    EXPECT_FALSE(undo.levelOpen());
    // The whole of RAM is compared, not just the stored addresses, so a restore that wrote to the
    // wrong place would show too.
    EXPECT_TRUE(std::ranges::equal(core.ram, ram));
    EXPECT_TRUE(std::ranges::equal(core.scratchpad, scratchpad));
}

TEST_F(UndoScopes, NestedScopesUndoOnlyTheirOwnStores) {
    undo.push();
    core.write32(0x80002000, 1, InvalidationSource::MappedStore);
    undo.push();
    // The inner level must save what it finds now, the outer level's 1, and not the bytes from
    // before both levels. Its pop() therefore brings back 1, and the outer pop() the pattern.
    core.write32(0x80002000, 2, InvalidationSource::MappedStore);
    core.write32(0x80002004, 3, InvalidationSource::MappedStore);
    undo.pop();
    EXPECT_EQ(core.read32(0x80002000), 1u);
    EXPECT_EQ(core.read32(0x80002004), original(0x2004));
    undo.pop();
    EXPECT_EQ(core.read32(0x80002000), original(0x2000));
}

TEST_F(UndoScopes, StoreIntoAKeptSpanSurvivesOthersAreUndone) {
    undo.push();
    psx::keepSpan(core, span(0x80003000, 0x10));
    core.write32(0x80003004, 5, InvalidationSource::MappedStore);
    core.write32(0x80003010, 6, InvalidationSource::MappedStore);  // just past the span
    // Covers 0x300E to 0x3011, so two of its bytes lie in the kept span. They are undone with the
    // rest, as the check of 0x8000300C shows: a store has to fit inside the span to survive.
    core.write32(0x8000300E, 7, InvalidationSource::MappedStore);  // straddles its end
    undo.pop();
    EXPECT_EQ(core.read32(0x80003004), 5u);
    EXPECT_EQ(core.read32(0x80003010), original(0x3010));
    EXPECT_EQ(core.read32(0x8000300C), original(0x300C));
}

// Later stores into a line the level has saved need not save it again; these are the ways one
// may still need the log: reaching on into a line not saved yet, or a line an outer level saved
// meeting an inner level that has not.
TEST_F(UndoScopes, StoresIntoLinesSavedBeforeAreUndoneWithTheLevel) {
    undo.push();
    core.write8(0x80001000, 1, InvalidationSource::MappedStore);
    core.write32(0x80001004, 2, InvalidationSource::MappedStore);   // the same line
    core.write32(0x8000101E, 3, InvalidationSource::MappedStore);   // reaches into the next line
    core.write32(0x1F800100, 4, InvalidationSource::MappedStore);
    core.write32(0x1F800104, 5, InvalidationSource::MappedStore);
    core.write32(0x80002000, 6, InvalidationSource::MappedStore);
    undo.push();
    core.write32(0x80002004, 7, InvalidationSource::MappedStore);   // saved by the outer level only
    undo.pop();
    EXPECT_EQ(core.read32(0x80002004), original(0x2004)) << "the inner level undoes its own store";
    EXPECT_EQ(core.read32(0x80002000), 6u) << "and leaves the outer level's";
    undo.pop();
    // 0x8000101C and 0x80001020 hold the two halves of the store that crossed the line boundary at
    // 0x1020.
    for (std::uint32_t address : {0x80001000u, 0x80001004u, 0x8000101Cu, 0x80001020u, 0x80002000u, 0x80002004u})
        EXPECT_EQ(core.read32(address), original(address)) << std::hex << address;
    // The fixture does not fill the scratchpad, so these checks rely on a new machine starting
    // with zero there.
    EXPECT_EQ(core.read32(0x1F800100), 0u);
    EXPECT_EQ(core.read32(0x1F800104), 0u);
}

TEST_F(UndoScopes, StoreSurvivesOnlyWhenEveryOpenLevelKeepsIt) {
    struct Case {
        const char* name;
        bool outerKeeps, innerKeeps;
        bool keptAfterInnerPop, keptAfterOuterPop;
    };
    // When only the inner level keeps the span, the 9 outlives the inner pop() but the outer one
    // still takes it back. When only the outer level keeps it, the inner pop() already undoes the
    // store, and no later pop() can bring it back.
    const Case cases[] = {
        {"neither keeps", false, false, false, false},
        {"outer keeps", true, false, false, false},
        {"inner keeps", false, true, true, false},
        {"both keep", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        undo.push();
        if (c.outerKeeps) psx::keepSpan(core, span(0x80004000, 4));
        undo.push();
        if (c.innerKeeps) psx::keepSpan(core, span(0x80004000, 4));
        core.write32(0x80004000, 9, InvalidationSource::MappedStore);
        undo.pop();
        EXPECT_EQ(core.read32(0x80004000) == 9, c.keptAfterInnerPop);
        undo.pop();
        EXPECT_EQ(core.read32(0x80004000) == 9, c.keptAfterOuterPop);
        // Runs with no level open, so it is not undone. A 9 that survived one case would otherwise
        // make the next one look kept.
        core.poke32(0x80004000, original(0x4000));
    }
}

TEST_F(UndoScopes, KeptSavesPassToTheLevelBelowIntact) {
    undo.push();
    core.write32(0x80005000, 1, InvalidationSource::MappedStore);
    undo.push();
    // The stores that follow alternate between this span and bytes outside it, so closing the
    // inner level has to sort them: some are undone at once, others must stay undoable by the
    // outer level.
    psx::keepSpan(core, span(0x80005100, 8));
    core.write16(0x80005008, 2, InvalidationSource::MappedStore);
    core.write32(0x80005104, 3, InvalidationSource::MappedStore);
    core.write32(0x8000500C, 4, InvalidationSource::MappedStore);
    core.write32(0x80005100, 5, InvalidationSource::MappedStore);
    // Second store to the same kept word, which goes from the pattern to 3 and then 6. The outer
    // pop() must end at the pattern; stopping at 3 would mean the saves were applied in the wrong
    // order or the first one was lost.
    core.write32(0x80005104, 6, InvalidationSource::MappedStore);
    undo.pop();
    EXPECT_EQ(core.read32(0x80005000), 1u);
    EXPECT_EQ(core.read32(0x80005008), original(0x5008));
    EXPECT_EQ(core.read32(0x8000500C), original(0x500C));
    EXPECT_EQ(core.read32(0x80005100), 5u);
    EXPECT_EQ(core.read32(0x80005104), 6u);
    undo.pop();
    for (std::uint32_t address : {0x80005000u, 0x80005100u, 0x80005104u})
        EXPECT_EQ(core.read32(address), original(address)) << std::hex << address;
}

// RAM is saved in 32-byte lines: a span kept inside a line that the level saved, before or after
// the span was declared, keeps its own bytes and no others.
TEST_F(UndoScopes, ASpanKeptInsideASavedLineKeepsOnlyItsOwnBytes) {
    for (const bool keepFirst : {false, true}) {
        SCOPED_TRACE(keepFirst ? "kept before the line is saved" : "kept after the line is saved");
        undo.push();
        if (keepFirst) psx::keepSpan(core, span(0x80007008, 8));
        // One byte outside the span is enough to save the line from 0x7000 to 0x701F, which
        // contains the span's eight bytes as well.
        core.write8(0x80007001, 0x11, InvalidationSource::MappedStore);
        if (!keepFirst) psx::keepSpan(core, span(0x80007008, 8));
        core.write32(0x80007008, 5, InvalidationSource::MappedStore);
        core.write32(0x8000700C, 6, InvalidationSource::MappedStore);
        core.write32(0x80007010, 7, InvalidationSource::MappedStore);
        // The last two bytes of the line, so the part behind the span is checked up to its end.
        core.write16(0x8000701E, 8, InvalidationSource::MappedStore);
        undo.pop();
        EXPECT_EQ(core.read32(0x80007008), 5u);
        EXPECT_EQ(core.read32(0x8000700C), 6u);
        for (std::uint32_t address : {0x80007000u, 0x80007004u, 0x80007010u, 0x8000701Cu})
            EXPECT_EQ(core.read32(address), original(address)) << std::hex << address;
        // Both passes use the same machine. Were 5 and 6 left here, the second pass could not tell
        // a kept store from one that was undone.
        core.poke32(0x80007008, original(0x7008));
        core.poke32(0x8000700C, original(0x700C));
    }
}

// A line the inner level saved and partly kept goes down to the outer level, which keeps nothing
// of it and saved the line only after the inner close: the outer close takes the whole line back,
// kept bytes too.
TEST_F(UndoScopes, AKeptPartOfALineIsUndoneByTheLevelBelow) {
    undo.push();
    core.write32(0x80008024, 1, InvalidationSource::MappedStore);  // the next line
    undo.push();
    core.write32(0x80008000, 2, InvalidationSource::MappedStore);
    core.write32(0x80008010, 3, InvalidationSource::MappedStore);
    // Declared after the store to 0x80008010, which still survives the inner pop(): what counts is
    // the spans known when the level closes.
    psx::keepSpan(core, span(0x80008010, 4));  // only the line holds the old bytes
    undo.pop();
    EXPECT_EQ(core.read32(0x80008000), original(0x8000));
    EXPECT_EQ(core.read32(0x80008010), 3u);
    EXPECT_EQ(core.read32(0x80008024), 1u);
    // The outer level first stores into this line now, when 0x80008010 already holds 3. A copy
    // taken at this point would bring back 3, so the older bytes handed down by the inner level
    // have to win.
    core.write32(0x80008014, 4, InvalidationSource::MappedStore);
    undo.pop();
    for (std::uint32_t address : {0x80008000u, 0x80008010u, 0x80008014u, 0x80008024u})
        EXPECT_EQ(core.read32(address), original(address)) << std::hex << address;
}

TEST_F(UndoScopes, SpansKeptByAClosedLevelAreForgotten) {
    undo.push();
    undo.push();
    psx::keepSpan(core, span(0x80006000, 4));
    undo.pop();
    // The inner level that kept this span is gone and the outer one never kept it, so this store
    // has to be undone.
    core.write32(0x80006000, 1, InvalidationSource::MappedStore);
    undo.pop();
    EXPECT_EQ(core.read32(0x80006000), original(0x6000));
}

TEST(UndoScopesDeathTest, KeptSpanThatIsNotGuestStorageAborts) {
    // This style runs the death statement in a freshly started copy of the test program instead of
    // a bare fork, which matters if threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::uint32_t address, length;
        const char* message;
    };
    // The first range runs past the end of the 2 MiB RAM at 0x80200000 and the second past the 1
    // KiB scratchpad at 0x1F800400. The third lies in the hardware registers. In the last, a
    // 32-bit sum wraps to 0x8000000F, so an end computed that way would seem to lie in RAM. The
    // messages are regular expressions, hence the escaped plus.
    const Case cases[] = {
        {0x801FFFF0, 0x20, "kept span 0x801FFFF0\\+0x20 is not guest storage"},
        {0x1F8003FC, 0x8, "kept span 0x1F8003FC\\+0x8 is not guest storage"},
        {0x1F801070, 0x4, "kept span 0x1F801070\\+0x4 is not guest storage"},
        {0x80000010, 0xFFFFFFFF, "kept span 0x80000010\\+0xFFFFFFFF is not guest storage"},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                auto hw = psx::makeGameHardware();
                hw->core.undoLog.push();
                psx::keepSpan(hw->core, span(c.address, c.length));
            },
            c.message);
    }
}

TEST(RamUndoLogDeathTest, ClosingALevelWhenNoneIsOpenAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(psx::cpu::RamUndoLog{}.pop(), "undo level closed while none is open");
}

// Kept intervals given as offsets into one buffer.
class KeptIntervals : public ::testing::Test {
protected:
    std::array<std::uint8_t, 64> memory{};
    psx::cpu::RamUndoLog undo;

    // Offsets are half open. keep() takes a pointer and a length, while isKept() takes two
    // pointers, the second one past the end.
    void keep(std::size_t begin, std::size_t end) { undo.keep(&memory[begin], end - begin); }
    bool kept(std::size_t level, std::size_t begin, std::size_t end) {
        return undo.isKept(level, memory.data() + begin, memory.data() + end);
    }
};

TEST_F(KeptIntervals, IntervalsAreMergedBeforeTheQuery) {
    struct Case {
        std::vector<std::pair<std::size_t, std::size_t>> intervals;
        std::size_t begin, end;
        bool kept;
    };
    const Case cases[] = {
        {{{0, 16}, {16, 32}}, 8, 24, true},   // touching intervals join
        {{{5, 20}, {0, 10}}, 0, 20, true},    // declared out of order, overlapping
        {{{0, 8}, {9, 16}}, 4, 12, false},    // a gap
        {{{0, 8}, {9, 16}}, 9, 16, true},
        {{{0, 32}, {4, 8}}, 10, 30, true},    // a contained interval does not shorten the end
        {{{4, 8}}, 0, 6, false},              // begins before the interval
        {{{4, 8}}, 6, 9, false},              // ends after it
        {{}, 0, 1, false},
    };
    for (const Case& c : cases) {
        // Drops the level and intervals of the previous case, so the level pushed next is again
        // number 0.
        undo = {};
        undo.push();
        for (auto [begin, end] : c.intervals) keep(begin, end);
        EXPECT_EQ(kept(0, c.begin, c.end), c.kept) << c.begin << ".." << c.end;
    }
}

TEST_F(KeptIntervals, MergingAnOuterLevelLeavesTheInnerLevelsIntervalsItsOwn) {
    undo.push();
    keep(0, 8);
    keep(4, 16);
    undo.push();
    keep(32, 40);
    // Level 0 has two overlapping intervals to join while level 1 already has its own. Joining
    // them must neither lose 32..40 from level 1 nor let it count for level 0, even after the
    // inner level closes.
    EXPECT_TRUE(kept(0, 0, 16));
    EXPECT_TRUE(kept(1, 32, 40));
    EXPECT_FALSE(kept(1, 0, 8));
    EXPECT_FALSE(kept(0, 32, 40));
    undo.pop();
    EXPECT_TRUE(kept(0, 0, 16));
    EXPECT_FALSE(kept(0, 32, 40));
}

TEST_F(KeptIntervals, SaveAnswersWhetherEveryOpenLevelKeepsTheSpan) {
    undo.push();
    EXPECT_FALSE(undo.save(&memory[0], 4));  // nothing kept anywhere
    keep(0, 8);
    EXPECT_TRUE(undo.save(&memory[0], 4));
    // The new level has kept nothing yet, so the answer turns false although the outer level still
    // keeps these bytes.
    undo.push();
    EXPECT_FALSE(undo.save(&memory[0], 4));
    keep(0, 4);
    EXPECT_TRUE(undo.save(&memory[0], 4));
    // The outer level keeps 0..8 but the inner one just 0..4, so bytes 4 to 7 still have to be
    // saved.
    EXPECT_FALSE(undo.save(&memory[4], 4));
}

// Stamp 0 means that no level is open. Closing a level brings back the stamp of the one below,
// while opening one at a depth used before gives a new number, so a mark left by a closed level
// cannot pass for the current one's.
TEST(RamUndoLogStamps, EveryLevelGetsAStampNoOtherLevelHad) {
    psx::cpu::RamUndoLog undo;
    EXPECT_EQ(undo.stamp(), 0u);
    undo.push();
    const std::uint32_t outer = undo.stamp();
    undo.push();
    const std::uint32_t inner = undo.stamp();
    EXPECT_NE(outer, 0u);
    EXPECT_NE(inner, outer);
    undo.pop();
    EXPECT_EQ(undo.stamp(), outer);
    undo.push();
    EXPECT_NE(undo.stamp(), inner);
    EXPECT_NE(undo.stamp(), outer);
    undo.pop();
    undo.pop();
    EXPECT_EQ(undo.stamp(), 0u);
    undo.push();
    EXPECT_NE(undo.stamp(), outer);
    EXPECT_NE(undo.stamp(), inner);
}

}  // namespace

namespace {

TEST(RamUndoLogHeld, MemoryIsReleasedOnlyOnceTheOutermostLevelHasClosed) {
    static int released = 0;
    // Captures nothing, since a static local can be used without capture; the callback needs no
    // state beyond its pointer argument.
    const auto release = [](void*) { ++released; };
    int memory = 0;
    psx::cpu::RamUndoLog log;
    log.releaseWhenClosed({&memory, release});
    EXPECT_EQ(released, 1) << "no level open: released at once";
    log.push();
    log.push();
    log.releaseWhenClosed({&memory, release});
    log.pop();
    EXPECT_EQ(released, 1);
    log.pop();
    EXPECT_EQ(released, 2);
}

TEST(RamUndoLogForget, ForgottenSpansAreNotRestoredAndOthersAre) {
    std::array<std::uint8_t, 8> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    psx::cpu::RamUndoLog log;
    log.push();
    log.save(&bytes[0], 2);
    log.save(&bytes[2], 4);  // reaches past the forgotten span: kept
    log.push();
    log.save(&bytes[0], 1);
    bytes.fill(0);
    // Covers bytes 0 to 2 and acts on both open levels. The saves of 0..2 and 0..1 lie wholly
    // inside and are dropped. The save of 2..6 reaches past the end and is restored whole, byte 2
    // included. Bytes 6 and 7 were never saved, so they stay zero.
    log.forget(&bytes[0], 3);
    log.pop();
    log.pop();
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{0, 0, 3, 4, 5, 6, 0, 0}));
}

}  // namespace
