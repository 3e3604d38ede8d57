// The host packets' lists: their limits, the redraw scope's mark and restore, and the pool that
// stays gap-free when a table's edits are forgotten or used up.

#include "machine/host_packets.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "machine/game_hardware.hpp"

namespace {

using psx::HostPackets;

class HostPacketsTest : public testing::Test {
protected:
    psx::Core& core() { return hw->core; }
    HostPackets& packets() { return core().hostPackets; }
    // Collects the words inserted on one side of a node, in walk order. prepareWalk has to run
    // first, since the position from firstInsertAt refers to the prepared order. There the edits
    // of one node and side lie next to each other, so the first record that differs ends the loop,
    // and a node without edits gives an empty result.
    std::vector<std::uint32_t> preparedWords(std::uint32_t table, std::uint32_t node, std::uint8_t side) {
        packets().prepareWalk(table);
        std::vector<std::uint32_t> out;
        for (std::size_t p = packets().firstInsertAt(node, side); p < packets().preparedInsertCount(); ++p) {
            const HostPackets::EditRecord& e = packets().preparedInsert(p);
            if (e.node != node || e.side != side) break;
            for (const std::uint32_t w : packets().wordsOf(e)) out.push_back(w);
        }
        return out;
    }

    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
};

using HostPacketsDeathTest = HostPacketsTest;

TEST_F(HostPacketsDeathTest, TheLimitsHoldTheirLastEditAndRefuseTheNext) {
    // In this style the child process runs the test again from its beginning, so each death check
    // refills the lists before it reaches its own statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::uint32_t> one{0x01000000};
    for (std::size_t i = 0; i < psx::kMaxHostInserts; ++i) packets().insertAfter(core(), 0x2000, 0x1000, one, {}, 0);
    EXPECT_EQ(packets().lists().inserts.size(), 32768u);
    EXPECT_DEATH(packets().insertAfter(core(), 0x2000, 0x1000, one, {}, 0),
                 "insert of 1 word\\(s\\) after node 0x00001000 of table 0x00002000 refused at field [0-9]+: 32768 of "
                 "32768 packets, 0 of 32768 replacements, 32768 of 294912 words and 0 of 8192 moves held");

    // One replacement takes all the words that are left, 294912 - 32768 = 262144. The pool is then
    // full while only 1 of 32768 replacements is used, so the next refusal can only come from the
    // word limit.
    const std::vector<std::uint32_t> rest(psx::kMaxHostWords - psx::kMaxHostInserts, 0x01000000);
    packets().replace(core(), 0x80002000, 0x80001000, rest);
    EXPECT_EQ(packets().lists().words.size(), 294912u) << "exactly the pool's words are held";
    EXPECT_DEATH(packets().replace(core(), 0x80002000, 0x80001004, one),
                 "replacement by 1 word\\(s\\) of node 0x80001004 of table 0x80002000 refused at field [0-9]+: 32768 "
                 "of 32768 packets, 1 of 32768 replacements, 294912 of 294912 words and 0 of 8192 moves held");

    // Moves hold no words, so they are still accepted with the pool full and have their own limit
    // of 8192.
    for (std::size_t i = 0; i < psx::kMaxHostMoves; ++i) packets().move(core(), 0x2000, 0x1000, 1);
    EXPECT_DEATH(packets().move(core(), 0x2000, 0x1000, -4), "move by -4 of node 0x00001000 .* 8192 of 8192 moves held");
}

TEST_F(HostPacketsTest, ForgettingATableKeepsTheOthersInOrderAndCompactsThePool) {
    // The edits of two tables alternate, so the pool reads 1 to 7 with the words of table 0x1000
    // at both 0 to 1 and 5.
    packets().insertBefore(core(), 0x1000, 0x1100, std::vector<std::uint32_t>{1, 2});
    packets().replace(core(), 0x2000, 0x2100, std::vector<std::uint32_t>{3, 4, 5});
    packets().insertAfter(core(), 0x1000, 0x1100, std::vector<std::uint32_t>{6}, {}, 0);
    packets().insertAfter(core(), 0x2000, 0x2100, std::vector<std::uint32_t>{7}, {}, 0);
    packets().move(core(), 0x1000, 0x1100, 3);
    // 0x80001000 names the same table as 0x1000, since the segment bits do not count.
    packets().forgetTable(0x80001000);
    const HostPackets::Lists& lists = packets().lists();
    EXPECT_EQ(lists.words, (std::vector<std::uint32_t>{3, 4, 5, 7}));
    ASSERT_EQ(lists.replacements.size(), 1u);
    // Closing the gaps shifts the indices as well: the replacement moves from word 2 to 0 and the
    // insert from word 6 to 3. A stale index would make an edit read another edit's words.
    EXPECT_EQ(lists.replacements[0].wordIndex, 0u);
    ASSERT_EQ(lists.inserts.size(), 1u);
    EXPECT_EQ(lists.inserts[0].wordIndex, 3u);
    EXPECT_TRUE(lists.moves.empty());
    EXPECT_EQ(preparedWords(0x2000, 0x2100, HostPackets::kAfter), (std::vector<std::uint32_t>{7}));
}

// Inside a redraw scope the enclosing edits are invisible and cannot be forgotten; restore cuts
// away what the scope made and shows the enclosing edits again.
TEST_F(HostPacketsTest, AMarkHidesTheEnclosingEditsUntilItsRestore) {
    packets().insertAfter(core(), 0x1000, 0x1100, std::vector<std::uint32_t>{1}, {}, 0);
    packets().move(core(), 0x1000, 0x1100, 5);
    const HostPackets::Mark mark = packets().mark();
    packets().insertAfter(core(), 0x1000, 0x1100, std::vector<std::uint32_t>{2}, {}, 0);
    packets().move(core(), 0x1000, 0x1100, 7);
    EXPECT_EQ(preparedWords(0x1000, 0x1100, HostPackets::kAfter), (std::vector<std::uint32_t>{2}));
    // The delta is 7 and not 5 + 7 = 12, because the enclosing move is hidden and not added.
    EXPECT_EQ(packets().moveDeltaOf(0x80001100), 7);
    // This drops word 2, made inside the scope, and keeps word 1 although it belongs to the same
    // table.
    packets().forgetTable(0x1000);
    EXPECT_EQ(packets().lists().words, (std::vector<std::uint32_t>{1}));
    // Gives restore something to cut away again after the forget has already shrunk the lists to
    // their marked size.
    packets().insertAfter(core(), 0x1000, 0x1100, std::vector<std::uint32_t>{3}, {}, 0);

    packets().restore(mark);
    EXPECT_EQ(packets().lists().words, (std::vector<std::uint32_t>{1}));
    // The walk is prepared afresh here, so the result shows that the enclosing insert is visible
    // again and not merely still stored.
    EXPECT_EQ(preparedWords(0x1000, 0x1100, HostPackets::kAfter), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(packets().moveDeltaOf(0x1100), 5);
}

}  // namespace
