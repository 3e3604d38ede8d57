// The emit-memory overlay: ranges that merge when they touch, reads and writes held to their
// ranges, companion records per word, and a writer that sends all of it to the overlay.

#include "titles/orvik/render/emit_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "tests/titles/render/render_machine.hpp"

namespace {

using orvik::EmitMemory;
using render_test::RenderMachine;

// The parameter is an initializer_list because gtest macros can't take a braced list directly: its
// commas would split the macro's arguments.
std::vector<std::uint8_t> bytesOf(std::initializer_list<std::uint8_t> b) { return b; }

// Main RAM ends up in KSEG0 whatever segment names it, and its mirrors fold every 2 MiB:
// 0x80212344 less 0x200000 is 0x80012344. The scratchpad goes the other way and loses its segment
// bits, and the I/O address 0x1F801810 is left as it is.
TEST(EmitMemory, AddressesTakeOneFormPerStorage) {
    EXPECT_EQ(EmitMemory::normalise(0x00012344), 0x80012344u);
    EXPECT_EQ(EmitMemory::normalise(0xA01FFFFC), 0x801FFFFCu);
    EXPECT_EQ(EmitMemory::normalise(0x80212344), 0x80012344u) << "a RAM mirror";
    EXPECT_EQ(EmitMemory::normalise(0x9F800010), 0x1F800010u);
    EXPECT_EQ(EmitMemory::normalise(0x1F801810), 0x1F801810u);
}

TEST(EmitMemory, TouchingRangesMergeKeepingTheirBytesAndRecords) {
    EmitMemory m;
    m.mapCopy(0x80100000, bytesOf({1, 2, 3, 4}));
    m.writeShadowed(0x80100000, 0x04030201, {.x = 5});
    m.mapCopy(0x80100008, bytesOf({9, 9, 9, 9}));
    EXPECT_EQ(m.rangeCount(), 2u);
    // The two ranges end at 0x80100004 and start at 0x80100008, so these four bytes close the gap
    // exactly. The new bytes read as zero, between the 1 2 3 4 and the 9s.
    m.map(0x80100004, 4);  // touches both
    EXPECT_EQ(m.rangeCount(), 1u);
    // The KUSEG form of the address finds the range that was mapped through KSEG0.
    const auto span = m.hostSpan(0x00100000, 12);
    EXPECT_EQ(std::vector<std::uint8_t>(span.begin(), span.end()), bytesOf({1, 2, 3, 4, 0, 0, 0, 0, 9, 9, 9, 9}));
    // Four records are asked of a range of three words: the last one, at 0x8010000C, lies just
    // past the end and comes back invalid instead of ending the process.
    std::array<orvik::ShadowRecord, 4> records{};
    m.readShadows(0x80100000, records);
    EXPECT_EQ(records[0].valid, 1);
    EXPECT_EQ(records[0].companion.x, 5.0f);
    EXPECT_EQ(records[1].valid, 0);
    EXPECT_EQ(records[3].valid, 0) << "past the range: an invalid record";
    // Mapping inside a range keeps it as it is.
    EXPECT_EQ(m.map(0x80100004, 4).data(), span.data() + 4);
}

TEST(EmitMemory, StoresDropTheRecordsOfTheWordsTheyTouch) {
    EmitMemory m;
    m.mapZero(0x1F800000, 16);
    m.writeShadowed(0x1F800004, 7, {.x = 1});
    m.writeShadowed(0x1F800008, 8, {.x = 2});
    const std::array<std::uint8_t, 2> half{0xAA, 0xBB};
    // The two bytes land at 0x1F800007 and 0x1F800008, so one store touches two words and both
    // lose their record, although three bytes of each stay as they were.
    m.write(0x1F800007, half);  // the last byte of one word, the first of the next
    std::array<orvik::ShadowRecord, 2> records{};
    m.readShadows(0x1F800004, records);
    EXPECT_EQ(records[0].valid, 0);
    EXPECT_EQ(records[1].valid, 0);
    std::array<std::uint8_t, 4> word{};
    ASSERT_TRUE(m.read(0x1F800008, word));
    // The word held 8, whose low byte comes first in memory, so 0xBB replaces that byte and the
    // zeros after it remain.
    EXPECT_EQ(word, (std::array<std::uint8_t, 4>{0xBB, 0, 0, 0}));
}

// A read that starts outside the ranges returns false, which lets a caller fall back to guest
// memory; only one that starts inside and overruns is fatal.
TEST(EmitMemory, ReadOutsideEveryRangeMisses) {
    EmitMemory m;
    std::array<std::uint8_t, 4> out{};
    EXPECT_FALSE(m.read(0x80100000, out));
    m.mapZero(0x80100000, 8);
    EXPECT_FALSE(m.read(0x800FFFFC, out)) << "starting before the range";
    EXPECT_FALSE(m.read(0x80100008, out)) << "starting at its end";
    EXPECT_TRUE(m.read(0x80100004, out));
}

using EmitMemoryDeathTest = testing::Test;

// The start address decides the outcome. A read starting in a range must also end in it, while a
// write has no fallback, so one outside the ranges is fatal too.
TEST_F(EmitMemoryDeathTest, AccessesThatLeaveTheirRangeEndTheProcess) {
    // Each death statement builds its own overlay, holding the bytes 0x80100000 to 0x80100007.
    const auto withRange = [] {
        auto m = std::make_unique<EmitMemory>();
        m->mapZero(0x80100000, 8);
        return m;
    };
    std::array<std::uint8_t, 4> out{};
    // Four bytes from 0x80100006 end at 0x8010000A, two past the range's end.
    EXPECT_DEATH(withRange()->read(0x80100006, out), "a 4-byte read at 0x80100006 runs past its host range");
    // The message prints the address as the caller gave it, not in its normalised form.
    EXPECT_DEATH(withRange()->write(0x00200000, out), "a render wrote 4 bytes to 0x00200000, outside its host ranges");
    EXPECT_DEATH(withRange()->write(0x80100005, out), "a 4-byte write at 0x80100005 runs past its host range");
    EXPECT_DEATH(withRange()->hostSpan(0x80100004, 8), "no host range holds 8 bytes at 0x80100004");
}

TEST(EmitMemory, ResetKeepsTheBuffersForTheNextRender) {
    EmitMemory m;
    // The pointers are kept only to be compared: after the reset, the same address shows that a
    // buffer was handed out again.
    const std::uint8_t* large = m.map(0x80100000, 4096).data();
    const std::uint8_t* small = m.map(0x80200000, 64).data();
    m.reset();
    EXPECT_EQ(m.rangeCount(), 0u);
    std::array<std::uint8_t, 4> out{};
    EXPECT_FALSE(m.read(0x80100000, out));
    // Best fit: the small buffer serves a small span, the large one a span that needs it.
    EXPECT_EQ(m.map(0x80300000, 32).data(), small);
    // The 64-byte buffer could not hold 2048 bytes, so the request falls to the 4096-byte one.
    EXPECT_EQ(m.map(0x80400000, 2048).data(), large);
    // A mapping reads as zeros even when its buffer served an earlier range.
    const auto zeroed = m.hostSpan(0x80400000, 2048);
    EXPECT_TRUE(std::all_of(zeroed.begin(), zeroed.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(EmitMemory, WriterWithAnOverlayLeavesTheMachineAlone) {
    RenderMachine rm;
    EmitMemory overlay;
    overlay.mapZero(0x80100000, 16);
    const orvik::GuestWriter writer(rm.core, &overlay);
    // The first word lies under the overlay and the second outside it, so a later read shows which
    // of the two memories answered.
    rm.poke(0x80100000, 0x11111111);
    rm.poke(0x80200000, 0x22222222);
    writer.write32(0x80100000, 0x33333333);
    writer.writeShadowed(0x80100004, 0x00100010, {.x = 16.5f});
    EXPECT_EQ(rm.peek(0x80100000), 0x11111111u);
    EXPECT_EQ(writer.readWord(0x80100000), 0x33333333u);
    EXPECT_EQ(writer.readWord(0x80200000), 0x22222222u) << "a miss reads the guest";
    EXPECT_EQ(writer.readByte(0x80100003), 0x33);
    std::array<orvik::ShadowRecord, 1> record{};
    writer.readShadows(0x80100004, record);
    EXPECT_EQ(record[0].valid, 1);
    EXPECT_EQ(record[0].companion.x, 16.5f);
    // The companion is held by the overlay alone; the machine's own shadow has no record for the
    // word.
    EXPECT_FALSE(rm.core.preciseShadow.lookup(0x80100004, 0x00100010));
    const std::array<std::uint32_t, 1> words{0x00100010};
    // With an overlay the shared tag is 0, even for a word whose overlay record is valid.
    EXPECT_EQ(writer.sharedShadowTag(0x80100004, words), 0u);
}

}  // namespace
