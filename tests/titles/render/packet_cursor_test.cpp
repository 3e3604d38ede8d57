// The packet cursor: packets taken from the game's buffer and linked into local depth slots, and
// the merge of the used slots into the main ordering table, in groups set by the bucket shift.

#include "titles/orvik/render/packet_cursor.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/titles/render/render_machine.hpp"

namespace {

using orvik::kLocalDepthTable;
using render_test::RenderMachine;

// Words that no test has written are expected to read zero, and a zero word in either table stands
// for an empty slot.
constexpr std::uint32_t kBuffer = 0x80150000;
constexpr std::uint32_t kMainTable = 0x80140000;
constexpr std::uint32_t kTopSlot = 0x800704EC;

// A slot is a pair of words: the tail packet's address, then the head's at +4. Index 0 is the top
// slot and larger indices go down. The merge visits slots in that order too, so packets submitted
// by rising index keep their order.
std::uint32_t slotBelowTop(std::uint32_t i) { return kTopSlot - 8 * i; }

// The base is built first, so writer exists when the cursor takes it. init then gives the cursor
// its slot table and its first packet address before a test submits anything.
struct CursorMachine : RenderMachine {
    orvik::PacketCursor cursor{writer};

    CursorMachine() { cursor.init({kLocalDepthTable, kBuffer}); }

    // Empty packets (tag only) at successive buffer words, one per slot given.
    std::vector<std::uint32_t> submitEmptyPackets(const std::vector<std::uint32_t>& slots) {
        std::vector<std::uint32_t> packets;
        for (const std::uint32_t slot : slots) {
            // The address is recorded before submit moves the cursor past the packet. With a zero
            // length byte that step is 4 bytes, so packet i lies at kBuffer + 4 * i.
            packets.push_back(cursor.cursor);
            poke(cursor.cursor, 0x00FFFFFF);
            cursor.submit(slot);
        }
        return packets;
    }
    std::uint32_t link(std::uint32_t packet) { return peek(packet) & 0xFFFFFF; }
};

// Packets with 2, 0 and 1 data words take 12, 4 and 8 bytes with their tags, which moves the
// cursor to +12, +16 and +24. The first and third go into slot a, which then holds a chain of two.
TEST(PacketCursor, SubmitLinksAndTracksTheUsedSlots) {
    CursorMachine m;
    EXPECT_TRUE(m.cursor.isEmpty());
    const std::uint32_t a = kLocalDepthTable + 8 * 10, b = kLocalDepthTable + 8 * 5;
    m.poke(kBuffer, 0x02FFFFFF);       // two data words
    m.poke(kBuffer + 12, 0x00FFFFFF);  // none
    m.poke(kBuffer + 16, 0x01FFFFFF);
    // The highest slot starts out as the table's first, so the result is 0 - 80 as an unsigned
    // word, 0xFFFFFFB0.
    EXPECT_EQ(m.cursor.submit(a), kLocalDepthTable - a) << "the previous highest slot minus this one";
    EXPECT_FALSE(m.cursor.isEmpty());
    EXPECT_EQ(m.cursor.cursor, kBuffer + 12);
    EXPECT_EQ(m.cursor.submit(b), a - b);
    EXPECT_EQ(m.cursor.lowestSlot, b);
    EXPECT_EQ(m.cursor.highestSlot, a);
    // A slot that already holds a packet: its previous tail, the bounds as they were.
    EXPECT_EQ(m.cursor.submit(a), kBuffer);
    EXPECT_EQ(m.cursor.lowestSlot, b);
    EXPECT_EQ(m.cursor.highestSlot, a);
    EXPECT_EQ(m.peek(a), kBuffer + 16);
    EXPECT_EQ(m.peek(a + 4), kBuffer);
    // Linking replaces the low 24 bits of the old tail's tag. Its length byte, 2, has to survive
    // or the packet would lose its data words.
    EXPECT_EQ(m.peek(kBuffer), 0x02000000 | ((kBuffer + 16) & 0xFFFFFF));
    EXPECT_EQ(m.cursor.cursor, kBuffer + 24);
    // take passes a packet over without linking it.
    m.poke(kBuffer + 24, 0x03000000);
    EXPECT_EQ(m.cursor.take(), kBuffer + 24);
    EXPECT_EQ(m.cursor.cursor, kBuffer + 40);
    EXPECT_EQ(m.cursor.highestSlot, a);
}

TEST(PacketCursor, ShiftZeroMergesThirtyTwoSlotsIntoEachMainBlock) {
    CursorMachine m;
    std::vector<std::uint32_t> slots;
    for (std::uint32_t i = 0; i < 64; ++i) slots.push_back(slotBelowTop(i));
    const auto packets = m.submitEmptyPackets(slots);
    // The high half of the result is the group size in bytes, 256 >> shift. At shift 0 that is 32
    // slots of 8 bytes, so the 64 slots fill two blocks.
    EXPECT_EQ(m.cursor.flush({.shift = 0, .depthIndex = 0, .orderingTable = kMainTable}),
              std::uint64_t{256} << 32 | kMainTable);
    // Block 3 (32 + 0 - 0 - 8 bytes in) takes the top 32 slots, the block below the next 32.
    EXPECT_EQ(m.peek(kMainTable + 28), packets[0]);
    EXPECT_EQ(m.peek(kMainTable + 24), packets[31]);
    EXPECT_EQ(m.peek(kMainTable + 20), packets[32]);
    EXPECT_EQ(m.peek(kMainTable + 16), packets[63]);
    for (std::uint32_t i = 0; i < 64; ++i) {
        if (i != 31 && i != 63) EXPECT_EQ(m.link(packets[i]), packets[i + 1] & 0xFFFFFF) << i;
        EXPECT_EQ(m.peek(slots[i]), 0u);
        EXPECT_EQ(m.peek(slots[i] + 4), 0u);
    }
    EXPECT_EQ(m.link(packets[31]), 0xFFFFFFu) << "each group's chain ends in its block";
    EXPECT_EQ(m.peek(kMainTable + 8), 0u);
    EXPECT_EQ(m.peek(kMainTable + 32), 0u);
}

TEST(PacketCursor, ShiftFiveMergesOneSlotIntoEachMainBlock) {
    // 0xE5 has the same low five bits as 5, and both must give 256 >> 5 = 8 bytes, one slot a
    // group.
    for (const std::uint8_t shift : {std::uint8_t{5}, std::uint8_t{0xE5}}) {
        CursorMachine m;
        const auto packets = m.submitEmptyPackets({slotBelowTop(0), slotBelowTop(1), slotBelowTop(2)});
        EXPECT_EQ(m.cursor.flush({.shift = shift, .depthIndex = 0, .orderingTable = kMainTable}),
                  std::uint64_t{8} << 32 | kMainTable);
        // 1024 - k - 8, with k = ((8 << 5) >> 5) rounded down to 8.
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::uint32_t block = kMainTable + 1008 - 8 * i;
            EXPECT_EQ(m.peek(block), packets[i]) << int{shift};
            EXPECT_EQ(m.peek(block + 4), packets[i]);
            EXPECT_EQ(m.link(packets[i]), 0xFFFFFFu);
        }
    }
}

TEST(PacketCursor, FlushAppendsAfterAMainBlocksTail) {
    // The block already has one packet as both head and tail. The merge links that packet to the
    // first group's head, keeps the block's head and moves its tail to packets[1], the last one
    // merged.
    CursorMachine m;
    const auto packets = m.submitEmptyPackets({slotBelowTop(0), slotBelowTop(1)});
    constexpr std::uint32_t kEarlier = 0x80160000;
    m.poke(kEarlier, 0x05FFFFFF);
    m.poke(kMainTable + 24, kEarlier);
    m.poke(kMainTable + 28, kEarlier);
    m.cursor.flush({.shift = 0, .depthIndex = 0, .orderingTable = kMainTable});
    EXPECT_EQ(m.peek(kEarlier), 0x05000000 | (packets[0] & 0xFFFFFF));
    EXPECT_EQ(m.peek(kMainTable + 28), kEarlier);
    EXPECT_EQ(m.peek(kMainTable + 24), packets[1]);
}

TEST(PacketCursor, DepthIndexMovesTheFirstBlockAndNeverBelowTheTable) {
    struct Case {
        std::int32_t depthIndex;
        std::uint32_t block;
    };
    // A depth index step is 8 bytes: 4 gives 24 + 32 = 56, while -100 would give 24 - 800 = -776
    // and is held at the table's start.
    for (const Case c : {Case{4, kMainTable + 56}, Case{-100, kMainTable}}) {
        CursorMachine m;
        const auto packets = m.submitEmptyPackets({slotBelowTop(0)});
        m.cursor.flush({.shift = 0, .depthIndex = c.depthIndex, .orderingTable = kMainTable});
        EXPECT_EQ(m.peek(c.block + 4), packets[0]) << c.depthIndex;
    }
}

TEST(PacketCursor, EmptyFlushLeavesTheMainTableAsItWas) {
    CursorMachine m;
    // Distinct values in the 512 words make any clearing, copying or relinking show up.
    for (std::uint32_t i = 0; i < 512; ++i) m.poke(kMainTable + 4 * i, 0x80170000 + 16 * i);
    m.cursor.flush({.shift = 0, .depthIndex = 3, .orderingTable = kMainTable});
    for (std::uint32_t i = 0; i < 512; ++i) EXPECT_EQ(m.peek(kMainTable + 4 * i), 0x80170000 + 16 * i) << i;
}

TEST(PacketCursor, ShiftBeyondOneSlotAGroupIsRefused) {
    // 256 >> 9 is no byte at all: the merge would never reach the lowest slot.
    for (const std::uint8_t shift : {std::uint8_t{6}, std::uint8_t{9}, std::uint8_t{31}}) {
        CursorMachine m;
        const auto packets = m.submitEmptyPackets({slotBelowTop(0), slotBelowTop(1)});
        // The refused flush still reports the group size: 4 bytes for shift 6, which is half a
        // slot, and 0 for 9 and 31.
        EXPECT_EQ(m.cursor.flush({.shift = shift, .depthIndex = 0, .orderingTable = kMainTable}),
                  std::uint64_t{256u >> shift} << 32 | kMainTable);
        EXPECT_EQ(m.peek(slotBelowTop(0) + 4), packets[0]) << "the slots stay as they were";
        for (std::uint32_t i = 0; i < 1024; ++i) EXPECT_EQ(m.peek(kMainTable + 4 * i), 0u) << int{shift};
    }
}

}  // namespace
