// The first title's runtime services: pad reports written into the game's own buffers, the packet
// pool read through the game's pointer cells (shared with the second title), the span tests the
// ordering-table attribution asks, and the input phase pad recordings are keyed by.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "machine/game_hardware.hpp"
#include "titles/orvik/packet_pool_description.hpp"
#include "titles/orvik1/pad_delivery.hpp"
#include "titles/orvik1/runtime.hpp"
#include "titles/orvik2/runtime.hpp"

namespace {

using psx::game::PacketPool;

// Packs an address into the low 32 bits and a byte length into the high 32, so span(0x800A0100, 4)
// is 0x00000004800A0100. The length is widened first because shifting a 32-bit value by 32 is
// undefined.
constexpr std::uint64_t span(std::uint32_t address, std::uint32_t length) {
    return address | std::uint64_t{length} << 32;
}

// hw must stay declared above core: members initialize in declaration order, and core binds to
// what hw owns. The tests build a new Machine per case so that no bytes carry over from the last
// one.
struct Machine {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;

    void poke(std::uint32_t address, std::uint32_t value) {
        core.write32(address, value, psx::InvalidationSource::Debugger);
    }
    void fill(std::uint32_t address, std::uint32_t bytes, std::uint8_t value) {
        for (std::uint32_t i = 0; i < bytes; ++i) core.write8(address + i, value, psx::InvalidationSource::Debugger);
    }
    std::vector<std::uint8_t> bytes(std::uint32_t address, std::uint32_t count) {
        std::vector<std::uint8_t> out(count);
        core.readBlock(address, out);
        return out;
    }
};

// Bytes 0-3 are pad 1's report, bytes 4-7 pad 2's, and byte 8 says whether pad 2 is connected. Pad
// 2's bytes are filled in even when the flag is 0, so a delivery that ignored the flag would show.
constexpr std::array<std::uint8_t, 9> report(bool secondConnected) {
    return {0x00, 0x41, 0x12, 0x34, 0x00, 0x41, 0x56, 0x78, static_cast<std::uint8_t>(secondConnected ? 1 : 0)};
}

TEST(Orvik1PadDelivery, TheReportsLandInTheGamesBuffers) {
    orvik1::Runtime runtime;
    for (const bool connected : {true, false}) {
        Machine m;
        // The fill runs from 0x8007869E up to 0x800786CE, so both buffers, at 0x800786A0 and
        // 0x800786C2, have 0xEE around them and a write past either end is seen.
        m.fill(0x800786A0 - 2, 0x30, 0xEE);
        runtime.deliverPads(m.core, report(connected));
        EXPECT_EQ(m.bytes(0x800786A0 - 2, 8),
                  (std::vector<std::uint8_t>{0xEE, 0xEE, 0x00, 0x41, 0x12, 0x34, 0xEE, 0xEE}));
        // Without pad 2 exactly its first byte changes.
        const std::vector<std::uint8_t> second = connected
                                                     ? std::vector<std::uint8_t>{0xEE, 0x00, 0x41, 0x56, 0x78, 0xEE}
                                                     : std::vector<std::uint8_t>{0xEE, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(m.bytes(0x800786C2 - 1, 6), second) << connected;
    }
}

// buffers holds the two fixed addresses, the cell with pad 1's pointer, and the distance from that
// cell to pad 2's pointer. A nonzero pointer wins over the fixed address; a zero one falls back to
// it, so the last case puts pad 2 at 0x80040100.
TEST(Orvik1PadDelivery, APointerCellNamesTheBuffersAndPadOneGoesFirst) {
    struct Case {
        const char* what;
        orvik1::facts::PadBuffers buffers;
        std::uint32_t firstPointer, secondPointer;  // the words at the cell and at the cell + offset
        std::uint32_t secondAt;                      // where pad 2's report lands
    };
    constexpr std::uint32_t kCell = 0x80030000;
    const Case cases[] = {
        {"both pointers set", {0x80040000, 0x80040100, kCell, 4}, 0x80050000, 0x80050100, 0x80050100},
        {"an offset of 0 means 4", {0x80040000, 0x80040100, kCell, 0}, 0x80050000, 0x80050100, 0x80050100},
        {"another offset", {0x80040000, 0x80040100, kCell, 8}, 0x80050000, 0x80050100, 0x80050100},
        {"a pointer of 0 falls back to the fixed buffer",
         {0x80040000, 0x80040100, kCell, 4},
         0x80050000,
         0,
         0x80040100},
    };
    for (const Case& c : cases) {
        Machine m;
        m.poke(kCell, c.firstPointer);
        // Follows the rule under test, 0 read as 4, so the second case stores its pointer at
        // 0x80030004 and the third at 0x80030008.
        m.poke(kCell + (c.buffers.offset != 0 ? c.buffers.offset : 4), c.secondPointer);
        orvik1::deliverPadsToGuest(c.buffers, m.core, report(true));
        EXPECT_EQ(m.bytes(c.firstPointer, 4), (std::vector<std::uint8_t>{0x00, 0x41, 0x12, 0x34})) << c.what;
        EXPECT_EQ(m.bytes(c.secondAt, 4), (std::vector<std::uint8_t>{0x00, 0x41, 0x56, 0x78})) << c.what;
    }

    // Both cells at one buffer: pad 2 was written last.
    Machine m;
    m.poke(kCell, 0x80050000);
    m.poke(kCell + 4, 0x80050000);
    orvik1::deliverPadsToGuest({0x80040000, 0x80040100, kCell, 4}, m.core, report(true));
    EXPECT_EQ(m.bytes(0x80050000, 4), (std::vector<std::uint8_t>{0x00, 0x41, 0x56, 0x78}));

    // No buffer at all for either pad: nothing is written.
    Machine none;
    // A zero wrongly taken for an address would show here: a report would overwrite these bytes,
    // or the 0xEE words at 0 and 4 would be followed as pointers.
    none.fill(0, 8, 0xEE);
    orvik1::deliverPadsToGuest({0, 0, 0, 4}, none.core, report(true));
    EXPECT_EQ(none.bytes(0, 8), std::vector<std::uint8_t>(8, 0xEE));
}

// One description, the words put in RAM before it is resolved, and the pool that must come out; an
// expected {} stands for a description that yields no range.
struct PoolCase {
    const char* what;
    orvik::PacketPoolDescription description;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
    PacketPool expected;
};

TEST(PacketPoolResolution, KindsValidityAndSlots) {
    using orvik::PacketPoolKind;
    // 0x80076FD4 is both the end cell of range 0 and the start cell of range 1, so the ranges lie
    // back to back and one bad word there can spoil both.
    constexpr orvik::PacketPoolDescription kCells{.kind = PacketPoolKind::PointerCells,
                                                  .range0StartCell = 0x80076F50,
                                                  .range1StartCell = 0x80076FD4,
                                                  .range0EndCell = 0x80076FD4,
                                                  .range1EndCell = 0x80076FDC};
    // Adds the four addresses of kCells to an expected pool. They are reported whether or not the
    // words in them form valid ranges, so the case with count 0 is wrapped too.
    auto cells = [](PacketPool pool) {
        pool.range0StartCell = 0x80076F50;
        pool.range0EndCell = 0x80076FD4;
        pool.range1StartCell = 0x80076FD4;
        pool.range1EndCell = 0x80076FDC;
        return pool;
    };
    // Addresses come out in the 0x80000000 segment: 0xA0100000 and 0x00100000 both give
    // 0x80100000. Each unit of n is two bytes, so 0x800 from 0x801FF000 ends at 0x80200000,
    // accepted because the end is exclusive, while 0x801 ends two bytes past RAM and yields
    // nothing. Valid ranges are packed from slot 0, yet cells keep their own range's fields: when
    // range 1 alone is valid it lands in starts[0], and its cells stay in the range1 fields.
    const PoolCase cases[] = {
        {"kind 0", {.kind = PacketPoolKind::FixedLength, .start = 0xA0100000, .n = 0x800}, {},
         {{0x80100000, 0}, {0x80101000, 0}, 1}},
        {"kind 0 up to the end of RAM", {.kind = PacketPoolKind::FixedLength, .start = 0x801FF000, .n = 0x800}, {},
         {{0x801FF000, 0}, {0x80200000, 0}, 1}},
        {"kind 0 past the end of RAM", {.kind = PacketPoolKind::FixedLength, .start = 0x801FF000, .n = 0x801}, {}, {}},
        {"kind 0 empty", {.kind = PacketPoolKind::FixedLength, .start = 0x80100000, .n = 0}, {}, {}},
        {"kind 2", {.kind = PacketPoolKind::FixedEnd, .start = 0x00100000, .end = 0xA0180000}, {},
         {{0x80100000, 0}, {0x80180000, 0}, 1}},
        {"kind 2 backwards", {.kind = PacketPoolKind::FixedEnd, .start = 0x80180000, .end = 0x80100000}, {}, {}},
        {"kind 2 past the end of RAM", {.kind = PacketPoolKind::FixedEnd, .start = 0x80100000, .end = 0x80200004}, {},
         {}},
        {"an unknown kind", {.kind = static_cast<PacketPoolKind>(3), .start = 0x80100000, .n = 4, .end = 0x80100010},
         {}, {}},
        {"kind 1, both ranges",
         kCells,
         {{0x80076F50, 0x800A0000}, {0x80076FD4, 0x800B0000}, {0x80076FDC, 0xA00C0000}},
         cells({{0x800A0000, 0x800B0000}, {0x800B0000, 0x800C0000}, 2})},
        {"kind 1, range 0 beyond 2 MiB: its cells still stand",
         kCells,
         {{0x80076F50, 0x80100000}, {0x80076FD4, 0x80300000}, {0x80076FDC, 0x80400000}},
         cells({{0, 0}, {0, 0}, 0})},
        {"kind 1, only range 1 valid goes to slot 0",
         kCells,
         {{0x80076F50, 0}, {0x80076FD4, 0x800B0000}, {0x80076FDC, 0x800C0000}},
         cells({{0x800B0000, 0}, {0x800C0000, 0}, 1})},
        {"kind 1, an empty range is not valid",
         kCells,
         {{0x80076F50, 0x800B0000}, {0x80076FD4, 0x800B0000}, {0x80076FDC, 0x800C0000}},
         cells({{0x800B0000, 0}, {0x800C0000, 0}, 1})},
        {"kind 1, a range without an end cell is skipped with its cells",
         {.kind = PacketPoolKind::PointerCells, .range0StartCell = 0x80069998, .range0EndCell = 0x8006B2A4,
          .range1StartCell = 0x80076FD4},
         {{0x80069998, 0x800A0000}, {0x8006B2A4, 0x800A8000}, {0x80076FD4, 0x800B0000}},
         {{0x800A0000, 0}, {0x800A8000, 0}, 1, 0x80069998, 0x8006B2A4, 0, 0}},
    };
    for (const PoolCase& c : cases) {
        Machine m;
        for (const auto& [address, value] : c.words) m.poke(address, value);
        const PacketPool pool = orvik::resolvePacketPool(c.description, m.core);
        // Both slots are compared, so a slot that count leaves out must be zero too.
        EXPECT_EQ(pool.starts, c.expected.starts) << c.what;
        EXPECT_EQ(pool.ends, c.expected.ends) << c.what;
        EXPECT_EQ(pool.count, c.expected.count) << c.what;
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((std::array{pool.range0StartCell, pool.range0EndCell, pool.range1StartCell, pool.range1EndCell}),
                  (std::array{c.expected.range0StartCell, c.expected.range0EndCell, c.expected.range1StartCell,
                              c.expected.range1EndCell}))
            << c.what;
    }
}

// Both titles' cells are set in the same RAM to different pointers, so a runtime that read the
// other's cells would return the wrong addresses.
TEST(PacketPoolResolution, TheTitlesAnswerTheirOwnPools) {
    Machine m;
    m.poke(0x80076F50, 0x800A0000);
    m.poke(0x80076FD4, 0x800B0000);
    m.poke(0x80076FDC, 0x800C0000);
    m.poke(0x80069998, 0x800D0000);
    m.poke(0x8006B2A4, 0x800E0000);
    orvik1::Runtime first;
    orvik2::Runtime second;
    const std::optional<PacketPool> pool1 = first.packetPool(m.core);
    const std::optional<PacketPool> pool2 = second.packetPool(m.core);
    ASSERT_TRUE(pool1 && pool2);
    EXPECT_EQ(pool1->count, 2u);
    EXPECT_EQ(pool1->starts, (std::array<std::uint32_t, 2>{0x800A0000, 0x800B0000}));
    EXPECT_EQ(pool1->ends, (std::array<std::uint32_t, 2>{0x800B0000, 0x800C0000}));
    EXPECT_EQ(pool2->count, 1u);
    EXPECT_EQ(pool2->starts[0], 0x800D0000u);
    EXPECT_EQ(pool2->ends[0], 0x800E0000u);
    EXPECT_EQ(pool2->range0StartCell, 0x80069998u);
    // A zero cell address means the pool has no such cell; this title's pool is a single range.
    EXPECT_EQ(pool2->range1StartCell, 0u);

    // Present with no valid range at all.
    Machine empty;
    const std::optional<PacketPool> none = first.packetPool(empty.core);
    // The optional is engaged even though no range is valid, so a caller has to look at count as
    // well.
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->count, 0u);
}

TEST(PacketPoolSpans, OverlapsAndPointerCells) {
    // Slot 1 is filled in but count is 1, so it must be ignored. Range 1's start cell is 0, which
    // lets the last case check that address 0 is not taken for a cell.
    PacketPool pool{{0x800A0000, 0x800B0000}, {0x800B0000, 0x800C0000}, 1, 0x80076F50, 0x80076FD4, 0, 0x80076FDC};
    const struct {
        const char* what;
        std::uint64_t span;
        bool overlaps;
        bool cell;
    } cases[] = {
        {"inside range 0", span(0x800A0100, 4), true, false},
        {"ending exactly at the start", span(0x8009FFF0, 0x10), false, false},
        {"one byte into the start", span(0x8009FFF0, 0x11), true, false},
        {"the last byte", span(0x800AFFFF, 1), true, false},
        {"range 1 is past count", span(0x800B0000, 4), false, false},
        {"a cell's word", span(0x80076F50, 4), false, true},
        {"a two-byte store at cell + 3", span(0x80076F53, 2), false, true},
        {"the word after a cell", span(0x80076F54, 4), false, false},
        {"the bytes just before a cell", span(0x80076F4E, 2), false, false},
        {"three bytes reaching into a cell", span(0x80076F4E, 3), false, true},
        {"a KSEG1 alias of a cell", span(0xA0076FD4, 4), false, true},
        {"a KUSEG alias of a cell", span(0x00076FDC, 1), false, true},
        {"a zero cell is no cell", span(0x80000000, 4), false, false},
    };
    // Ranges are half open: 0x10 bytes from 0x8009FFF0 stop at 0x800A0000 and miss, 0x11 bytes
    // hit. A cell covers four bytes, so a store at 0x80076F53 touches the last byte of the one at
    // 0x80076F50. Cells match under their segment aliases, so 0xA0076FD4 and 0x00076FDC count as
    // well.
    for (const auto& c : cases) {
        EXPECT_EQ(pool.overlaps(c.span), c.overlaps) << c.what;
        EXPECT_EQ(pool.pointerCellIn(c.span), c.cell) << c.what;
    }
    // The span covers all 2 MiB of RAM, so nothing but count can make the answer false.
    pool.count = 0;
    EXPECT_FALSE(pool.overlaps(span(0x80000000, 0x200000)));
}

// The state goes in the upper 16 bits and the level's low half below it: 3 and 0x0023 give
// 0x00030023. A high half of 1 ORed into 3 would go unnoticed, while 4 would make it 7, so the
// second value catches what the first could miss.
TEST(Orvik1InputPhase, TheGameStateAboveTheLevelWordsLowHalf) {
    orvik1::Runtime runtime;
    // The level word's high half never reaches the phase.
    for (const std::uint32_t level : {0x00010023u, 0x00040023u}) {
        Machine m;
        m.poke(0x800757D8, 3);
        m.poke(0x8007596C, level);
        EXPECT_EQ(runtime.inputPhase(m.core), 0x00030023) << level;
    }
}

}  // namespace
