// The host packets' stream in the gpu section: its byte layout, a round trip of every list, and
// the refusal of every stream the walk could not use, each leaving the lists as they were.

#include "state/host_packets.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "machine/game_hardware.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using psx::HostPackets;

// The stream written out by hand, as the format describes it.
struct Stream {
    Bytes bytes;
    // Appends the value low byte first, so 0x01000002 becomes 02 00 00 01. Returning the stream
    // lets a case chain its fields in format order.
    Stream& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Stream& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    // One insert or replacement record: five words and two bytes, 5 * 4 + 2 = 22. The fifth word
    // and the last byte stay 0, since the cases here vary only the addresses, the word range and
    // the side.
    Stream& edit(std::uint32_t table, std::uint32_t node, std::uint32_t index, std::uint32_t count,
                 std::uint8_t side = 0) {
        return u32(table).u32(node).u32(index).u32(count).u32(0).u8(side).u8(0);
    }
    // The word pool: its count, then five bytes for each word, the word itself and a 0 byte
    // meaning that no companion follows. The values count up from 0x01000000, so a test can tell
    // which words a load kept.
    Stream& plainWords(std::uint32_t n) {
        u32(n);
        for (std::uint32_t i = 0; i < n; ++i) u32(0x01000000 + i).u8(0);
        return *this;
    }
};

// Emitting inserts needs a port to write to. This one drops what it is sent, because the round
// trip looks only at the consumed marks that the walk leaves in the lists.
class DiscardingGpu final : public psx::GpuPort {
public:
    void writeGp0(std::uint32_t, const psx::Gp0Origin&) override {}
    void writeGp1(std::uint32_t, std::uint64_t) override {}
    std::uint32_t readGpuRead() override { return 0; }
    std::uint32_t readGpuStat(std::uint64_t) override { return 0; }
    void noteRecordStartLine(std::uint64_t) override {}
    psx::DisplayInfo displayInfo() const override { return {}; }
};

// Decodes through the same reader type a section load uses. The position it stops at is not looked
// at, because in a gpu section other parts follow this stream.
bool read(const Bytes& bytes, HostPackets::Lists& lists, std::string& error) {
    psx::state::SectionReader in(bytes);
    return psx::state::readHostPackets(in, lists, error);
}

TEST(HostPacketsStream, AnEmptySetIsSixteenBytesAndAnInsertRecordTwentyTwo) {
    HostPackets packets;
    Bytes out;
    psx::state::saveHostPackets(packets, out);
    // Four zero counts of four bytes each, in stream order: inserts, replacements, words, moves.
    EXPECT_EQ(out, Bytes(16, 0));
    HostPackets::Lists lists;
    // Starting with a move makes the check meaningful: a reader that appended to the lists, or
    // left them alone on an empty stream, would fail the comparison below.
    lists.moves.push_back({});
    std::string error;
    ASSERT_TRUE(read(out, lists, error)) << error;
    EXPECT_EQ(lists, HostPackets::Lists{}) << "an empty stream replaces what was held";

    auto hw = psx::makeGameHardware();
    // An insert without words still gets a record, with range 0, 0. The expected bytes also show
    // that addresses are stored without their segment bits: 0x80040010 is written as 0x40010.
    hw->core.hostPackets.insertBefore(hw->core, 0x80040000, 0x80040010, {});
    out.clear();
    psx::state::saveHostPackets(hw->core.hostPackets, out);
    EXPECT_EQ(out, Stream{}.u32(1).edit(0x40000, 0x40010, 0, 0).u32(0).u32(0).u32(0).bytes);
}

TEST(HostPacketsStream, EveryListRoundTripsWithItsCompanionsAndConsumedFlags) {
    auto hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    HostPackets& packets = core.hostPackets;
    // The first companion is absent and costs one flag byte; the second is present and adds five
    // 4-byte fields. Its fractions are exact in binary, so the lists can be compared with ==.
    const std::vector<psx::Gp0Companion> companions = {
        {}, {.x = 1.5f, .y = -2.25f, .depth = 9.0f, .depthOffsetBits = 0xAABBCCDD, .extraBits = 7, .present = true}};
    packets.insertAfter(core, 0x80040000, 0x80040010, std::vector<std::uint32_t>{0x11, 0x12}, companions, 0x80012340);
    packets.replace(core, 0x80050000, 0x80050020, std::vector<std::uint32_t>{0x21});
    packets.insertBefore(core, 0x80050000, 0x80050000, std::vector<std::uint32_t>{0x31});
    // A negative delta shows that the sign survives being stored as an unsigned word.
    packets.move(core, 0x80050000, 0x80050020, -6);
    // A walk of the second table uses its edits up.
    DiscardingGpu gpu;
    // These three calls stand for one walk of table 0x80050000. Table 0x80040000 is not walked, so
    // its insert must keep consumed at 0 while the other table's three edits end at 1.
    packets.dropConsumed(0x80050000);
    packets.emitInserts(gpu, 0x80050000, HostPackets::kBefore);
    packets.endWalk(core);
    Bytes out;
    psx::state::saveHostPackets(packets, out);
    // In stream order: a count and two inserts, a count and one replacement, a count and four
    // words of which the second carries a companion (4 + 1 + 20 = 25 bytes), then a count and one
    // 13-byte move.
    EXPECT_EQ(out.size(), 4 + 2 * 22 + 4 + 22 + 4 + 5 + 25 + 5 + 5 + 4 + 13);

    HostPackets::Lists lists;
    std::string error;
    ASSERT_TRUE(read(out, lists, error)) << error;
    EXPECT_EQ(lists, packets.lists());
    EXPECT_EQ(lists.moves[0].consumed, 1);
    EXPECT_EQ(lists.replacements[0].consumed, 1);
    EXPECT_EQ(lists.inserts[1].consumed, 1);
    EXPECT_EQ(lists.inserts[0].consumed, 0);
    // Adopting closes gaps between word ranges, but here every word belongs to an edit, so the
    // second save must give the same bytes.
    HostPackets loaded;
    loaded.adopt(std::move(lists));
    Bytes again;
    psx::state::saveHostPackets(loaded, again);
    EXPECT_EQ(again, out);
}

TEST(HostPacketsStream, AStreamTheWalkCouldNotUseIsRefusedAndChangesNothing) {
    // The message is compared whole, so rewording one in the reader means changing it here too;
    // the label only names the case in a failure.
    struct Case {
        const char* what;
        Bytes bytes;
        std::string message;
    };
    // The first four streams stop right after an excessive count yet expect the limit message, so
    // a count must be checked before its records are read. Range cases: index 1 with 2 words ends
    // at 3 in a pool of 2, and index 3 is past that pool even with no words. Address cases:
    // 0x80001000 has segment bits, 0x1012 is not a multiple of 4, and 0x201000 lies beyond 2 MB.
    // In the overlap case the first insert takes words 0 and 1 and the second starts at 1.
    const Case cases[] = {
        {"too many inserts", Stream{}.u32(32769).bytes,
         "host packets: more than the 32768 packets or replacements held"},
        {"too many replacements", Stream{}.u32(0).u32(32769).bytes,
         "host packets: more than the 32768 packets or replacements held"},
        {"too many words", Stream{}.u32(0).u32(0).u32(294913).bytes, "host packets: more than the 294912 words held"},
        {"too many moves", Stream{}.u32(0).u32(0).u32(0).u32(8193).bytes, "host packets: more than the 8192 moves held"},
        {"an insert past the pool", Stream{}.u32(1).edit(0x1000, 0x1010, 1, 2).u32(0).plainWords(2).u32(0).bytes,
         "host packets: a packet at node 0x80001010 reaches past the 2 words"},
        {"a replacement past the pool", Stream{}.u32(0).u32(1).edit(0x1000, 0x1020, 3, 0).plainWords(2).u32(0).bytes,
         "host packets: a packet at node 0x80001020 reaches past the 2 words"},
        {"a side above 1", Stream{}.u32(1).edit(0x1000, 0x1010, 0, 1, 2).u32(0).plainWords(1).u32(0).bytes,
         "host packets: a packet at node 0x80001010 is sent on side 2; only 0 (before) and 1 (after) exist"},
        {"an unmasked table", Stream{}.u32(1).edit(0x80001000, 0x1010, 0, 1).u32(0).plainWords(1).u32(0).bytes,
         "host packets: a packet at node 0x00001010 of table 0x80001000 is not at a main-RAM word address"},
        {"an unmasked replacement node", Stream{}.u32(0).u32(1).edit(0x1000, 0x1012, 0, 1).plainWords(1).u32(0).bytes,
         "host packets: a packet at node 0x00001012 of table 0x00001000 is not at a main-RAM word address"},
        {"an unmasked move", Stream{}.u32(0).u32(0).u32(0).u32(1).u32(0x1000).u32(0x201000).u32(4).u8(0).bytes,
         "host packets: a move at node 0x00201000 of table 0x00001000 is not at a main-RAM word address"},
        {"overlapping inserts",
         Stream{}.u32(2).edit(0x1000, 0x1010, 0, 2).edit(0x1000, 0x1030, 1, 1).u32(0).plainWords(3).u32(0).bytes,
         "host packets: the words of a packet at node 0x80001030 overlap or come before those of the one before it"},
        {"descending inserts",
         Stream{}.u32(2).edit(0x1000, 0x1010, 2, 1).edit(0x1000, 0x1030, 0, 1).u32(0).plainWords(3).u32(0).bytes,
         "host packets: the words of a packet at node 0x80001030 overlap or come before those of the one before it"},
        {"an insert inside a replacement's words",
         Stream{}.u32(1).edit(0x1000, 0x1010, 1, 1).u32(1).edit(0x1000, 0x1020, 0, 2).plainWords(2).u32(0).bytes,
         "host packets: the words of a packet at node 0x80001010 overlap or come before those of the one before it"},
        {"an empty stream", {}, "host packets: the stream ends early"},
        {"a record cut", Stream{}.u32(1).u32(0x1000).bytes, "host packets: the stream ends early"},
        {"a companion cut", Stream{}.u32(0).u32(0).u32(1).u32(5).u8(1).u32(0).bytes,
         "host packets: the stream ends early"},
        {"no moves", Stream{}.u32(0).u32(0).u32(0).bytes, "host packets: the stream ends early"},
    };
    // A small valid set, with one companion for its one word. Each case starts from a fresh copy,
    // so a reader that stored some lists before refusing would be caught.
    HostPackets::Lists held;
    held.words = {0xDEAD};
    held.companions.resize(1);
    held.inserts.push_back({.table = 0x1000, .node = 0x1000, .wordIndex = 0, .wordCount = 1});
    for (const Case& c : cases) {
        HostPackets::Lists lists = held;
        std::string error;
        EXPECT_FALSE(read(c.bytes, lists, error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_EQ(lists, held) << c.what;
    }
    // The sound neighbours of the refused cases load: ranges that touch, a replacement and an
    // insert sharing an index when one of them is empty, and gaps, which a load closes.
    const Bytes sound = Stream{}
                            .u32(2)
                            .edit(0x1000, 0x1010, 0, 2)
                            .edit(0x1000, 0x1030, 4, 1, 1)
                            .u32(1)
                            .edit(0x1000, 0x1020, 2, 0)
                            .plainWords(5)
                            .u32(1)
                            .u32(0x1000)
                            .u32(0x1FFFFC)
                            .u32(0xFFFFFFFF)
                            .u8(1)
                            .bytes;
    HostPackets::Lists lists;
    std::string error;
    ASSERT_TRUE(read(sound, lists, error)) << error;
    HostPackets packets;
    packets.adopt(std::move(lists));
    // The inserts own words 0, 1 and 4, and the replacement at index 2 is empty, so words 2 and 3
    // belong to no edit and go. The second insert's index therefore drops from 4 to 2.
    EXPECT_EQ(packets.lists().words, (std::vector<std::uint32_t>{0x01000000, 0x01000001, 0x01000004}));
    EXPECT_EQ(packets.lists().inserts[1].wordIndex, 2u);
    // The stored 0xFFFFFFFF is read back as a signed delta.
    EXPECT_EQ(packets.lists().moves[0].delta, -1);
}

}  // namespace
