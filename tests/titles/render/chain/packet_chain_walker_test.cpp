// The packet-chain walker: chains built by hand in guest RAM, with host packets around and in
// place of their nodes, and random chains walked both by the walker and by the GPU DMA's own
// ordering-table walk, whose GP0 stream is what the walker must reproduce.

#include "titles/render/chain/packet_chain_walker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "gpu/ordering_table.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/titles/render/chain/chain_machine.hpp"

namespace {

using psx::Gp0Companion;
using psx::HostPackets;
using psx::game::ChainBounds;
using psx::game::ChainPacket;
using psx::game::PacketChainWalker;
using psx::gpu::WordCompanion;

constexpr std::uint32_t kTable = 0x80040000;

struct Walked {
    std::vector<ChainPacket> items;
    std::vector<std::uint32_t> words;
    std::vector<WordCompanion> companions;
    bool whole = false;
};

Walked follow(PacketChainWalker& walker, std::uint32_t link) {
    Walked w;
    w.whole = walker.follow(link, w.items, w.words, w.companions);
    return w;
}

std::vector<std::uint32_t> flatTriangle(std::uint32_t colour, std::uint32_t x) {
    return {0x20000000 | colour, x, x + 0x100000, x + 0x10};
}

class WalkerTest : public testing::Test {
protected:
    chain_test::ChainMachine m;
    PacketChainWalker walker{m.core};
    HostPackets& packets() { return m.core.hostPackets; }
};

TEST_F(WalkerTest, AnEmptyTableYieldsNothingButItsHostPacketsArePrepared) {
    const std::vector<std::uint32_t> words = flatTriangle(1, 0);
    packets().insertAfter(m.core, 0x80FFFFFF, 0x801FFFFC, words, {}, 0);
    const Walked w = follow(walker, 0x00FFFFFF);
    EXPECT_TRUE(w.whole);
    EXPECT_TRUE(w.items.empty());
    EXPECT_TRUE(w.words.empty());
    EXPECT_EQ(packets().preparedInsertCount(), 1u);
    EXPECT_EQ(walker.nodesVisited(), 0u);
}

// Bare table entries make no items; the inserts after node 17 come out in the order they were
// made, with their tags, and the inserts of another table stay out.
TEST_F(WalkerTest, EmptyNodesYieldExactlyTheirInsertsInInsertOrder) {
    for (std::uint32_t i = 0; i < 256; ++i) m.node(kTable + 4 * i, i == 255 ? 0xFFFFFF : kTable + 4 * (i + 1), {});
    const std::uint32_t node17 = kTable + 4 * 17;
    const std::vector<std::uint32_t> first = flatTriangle(0x11, 0x00050005);
    const std::vector<std::uint32_t> second = {0xE1000123};
    const std::vector<std::uint32_t> stranger = flatTriangle(0x33, 0);
    std::vector<Gp0Companion> companions(first.size());
    companions[1] = Gp0Companion{.x = 5.25f, .y = 5.5f, .depth = 9, .present = true};
    packets().insertAfter(m.core, kTable, node17, first, companions, 0x8001F000);
    packets().insertAfter(m.core, 0x80050000, node17, stranger, {}, 0);
    packets().insertAfter(m.core, kTable, node17, second, {}, 0x8001F100);

    const Walked w = follow(walker, kTable);
    EXPECT_TRUE(w.whole);
    ASSERT_EQ(w.items.size(), 2u);
    EXPECT_EQ(w.items[0], (ChainPacket{.node = node17, .first = 0, .count = 4, .tag = 0x8001F000}));
    EXPECT_EQ(w.items[1], (ChainPacket{.node = node17, .first = 4, .count = 1, .tag = 0x8001F100}));
    std::vector<std::uint32_t> expected = first;
    expected.push_back(second[0]);
    EXPECT_EQ(w.words, expected);
    ASSERT_EQ(w.companions.size(), 5u);
    EXPECT_TRUE(w.companions[1].present);
    EXPECT_EQ(w.companions[1].x, 5.25f);
    EXPECT_FALSE(w.companions[0].present);
    EXPECT_EQ(walker.nodesVisited(), 256u);
}

// The largest packet a header can announce is copied whole with every companion; the tag is the
// writer all recorded words share, and 0 once two differ.
TEST_F(WalkerTest, A255WordNodeCopiesEveryWordAndCompanion) {
    std::vector<std::uint32_t> words(255);
    std::iota(words.begin(), words.end(), 0x01000000);
    m.node(kTable, 0x050000, words);
    m.node(0x80050000, 0xFFFFFF, {0x00000000, 0x00000000});
    m.shadow(kTable + 4 + 4 * 10, 10.5f, 1.25f, 0x80012340);
    m.shadow(kTable + 4 + 4 * 254, 254.5f, 2.25f, 0x80012340);
    m.shadow(0x80050004, 1, 1, 0x80012340);
    m.shadow(0x80050008, 1, 1, 0x80099990);

    const Walked w = follow(walker, kTable);
    ASSERT_EQ(w.items.size(), 2u);
    EXPECT_EQ(w.items[0], (ChainPacket{.node = kTable, .first = 0, .count = 255, .tag = 0x80012340}));
    EXPECT_EQ(w.items[1], (ChainPacket{.node = 0x80050000, .first = 255, .count = 2, .tag = 0}));
    EXPECT_EQ(std::vector(w.words.begin(), w.words.begin() + 255), words);
    ASSERT_EQ(w.companions.size(), 257u);
    EXPECT_TRUE(w.companions[10].present);
    EXPECT_EQ(w.companions[10].x, 10.5f);
    EXPECT_TRUE(w.companions[254].present);
    EXPECT_EQ(w.companions[254].y, 2.25f);
    EXPECT_EQ(std::ranges::count_if(w.companions, [](const WordCompanion& c) { return c.present; }), 4);
}

TEST_F(WalkerTest, LinkBits21To23AddressTheSameRam) {
    m.node(kTable, 0xE50000, {0xE1000001});
    m.node(0x80050000, 0xFFFFFF, {0xE1000002});
    const Walked w = follow(walker, 0x80E40000);
    ASSERT_EQ(w.items.size(), 2u);
    EXPECT_EQ(w.items[0].node, kTable);
    EXPECT_EQ(w.items[1].node, 0x80050000u);
    EXPECT_EQ(w.words, (std::vector<std::uint32_t>{0xE1000001, 0xE1000002}));
}

// A packet that runs past the end of RAM goes on at its start, as the DMA reads it.
TEST_F(WalkerTest, APacketPastTheEndOfRamWrapsToItsStart) {
    m.node(0x801FFFF8, 0xFFFFFF, {0xE1000001, 0xE1000002, 0xE1000003});
    const Walked w = follow(walker, 0x801FFFF8);
    EXPECT_EQ(w.words, (std::vector<std::uint32_t>{0xE1000001, 0xE1000002, 0xE1000003}));
    EXPECT_EQ(m.core.read32(0x80000000), 0xE1000002u);
}

struct CycleCase {
    const char* name;
    std::vector<std::uint32_t> nodes;  // each links to the next, the last to loopTo
    std::size_t loopTo;
};

class WalkerCycleTest : public WalkerTest, public testing::WithParamInterface<CycleCase> {};

// A chain that returns to itself is reported through the draw-list fault latch with the starting
// link and the nodes visited, and the walk ends after a bounded number of extra nodes.
TEST_P(WalkerCycleTest, IsFoundWithinABoundedWalkAndLatched) {
    const CycleCase& c = GetParam();
    for (std::size_t i = 0; i < c.nodes.size(); ++i) {
        const std::uint32_t next = i + 1 < c.nodes.size() ? c.nodes[i + 1] : c.nodes[c.loopTo];
        m.node(c.nodes[i], next, {0xE1000000 | static_cast<std::uint32_t>(i)});
    }
    const Walked w = follow(walker, c.nodes[0]);
    EXPECT_FALSE(w.whole);
    EXPECT_LE(w.items.size(), 4 * c.nodes.size());
    ASSERT_EQ(m.services.nodes.size(), 1u);
    EXPECT_EQ(m.services.where, "present/packet_chains:PacketChainWalker::follow");
    EXPECT_EQ(m.services.what, std::format("the chain from link 0x{:08X} into slot 0:0 returns to it after {} packets",
                                           c.nodes[0], walker.nodesVisited()));
}

INSTANTIATE_TEST_SUITE_P(Chains, WalkerCycleTest,
                         testing::Values(CycleCase{"ToItself", {kTable}, 0},
                                         CycleCase{"ThreeToTheFirst", {kTable, 0x80041000, 0x80042000}, 0},
                                         CycleCase{"TailIntoLoop",
                                                   {kTable, 0x80041000, 0x80042000, 0x80043000, 0x80044000,
                                                    0x80045000, 0x80046000},
                                                   3}),
                         [](const auto& info) { return info.param.name; });

// The Part's own numbers: three nodes whose last links back to the first are found on the
// fifth visit, the first two visited twice.
TEST_F(WalkerTest, ThreeNodesLinkingBackAreFoundAfterFiveVisits) {
    m.node(kTable, 0x041000, {0xE1000001});
    m.node(0x80041000, 0x042000, {0xE1000002});
    m.node(0x80042000, kTable, {0xE1000003});
    const Walked w = follow(walker, kTable);
    EXPECT_EQ(walker.nodesVisited(), 5u);
    EXPECT_EQ(w.words, (std::vector<std::uint32_t>{0xE1000001, 0xE1000002, 0xE1000003, 0xE1000001, 0xE1000002}));
    ASSERT_EQ(m.services.nodes, (std::vector<std::uint32_t>{0x80042000}));
    EXPECT_EQ(m.services.where, "present/packet_chains:PacketChainWalker::follow");
    EXPECT_EQ(m.services.what, "the chain from link 0x80040000 into slot 0:0 returns to it after 5 packets");
}

TEST_F(WalkerTest, ACycleWithoutAFaultLatchIsWarnedOf) {
    m.core.dma.gpuServices = nullptr;
    m.node(kTable, kTable, {0xE1000001});
    const std::string log = machine_test::captureLog("", [&] { EXPECT_FALSE(follow(walker, kTable).whole); });
    EXPECT_NE(log.find("the chain from link 0x80040000 into slot 0:0 returns to it after"), std::string::npos) << log;
}

struct BoundsCase {
    const char* name;
    ChainBounds bounds;
    std::size_t itemsKept;
};

class WalkerBoundsTest : public WalkerTest, public testing::WithParamInterface<BoundsCase> {};

// A walk past its packet limit or out of its guest range ends there with a warning; what it
// gathered before stays and the process goes on.
TEST_P(WalkerBoundsTest, RefusesTheNodeAndKeepsWhatCameBefore) {
    const BoundsCase& c = GetParam();
    m.node(kTable, 0x0400F0, {0xE1000001});
    m.node(0x800400F0, 0x040200, {0xE1000002, 0xE1000003});
    m.node(0x80040200, 0xFFFFFF, {0xE1000004});
    PacketChainWalker bounded(m.core, c.bounds);
    const Walked w = follow(bounded, kTable);
    EXPECT_EQ(w.whole, c.itemsKept == 3);
    EXPECT_EQ(w.items.size(), c.itemsKept);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, WalkerBoundsTest,
    testing::Values(BoundsCase{"Unbounded", {}, 3}, BoundsCase{"PacketLimit", {.packetLimit = 2}, 2},
                    BoundsCase{"InsideTheRange", {.base = 0x00040000, .size = 0x208}, 3},
                    BoundsCase{"PacketRunsPastTheRange", {.base = kTable, .size = 0xF8}, 1},
                    BoundsCase{"NodeOutsideTheRange", {.base = kTable, .size = 0x200}, 2},
                    BoundsCase{"NodeBelowTheRange", {.base = 0x80040004, .size = 0x1000}, 0}),
    [](const auto& info) { return info.param.name; });

// A game that builds a bad chain every frame gets a warning now and then, not one per walk.
TEST_F(WalkerTest, RefusalsAreWarnedOfAtAThrottledRate) {
    m.node(kTable, 0xFFFFFF, {0xE1000001});
    const std::string log = machine_test::captureLog("", [&] {
        for (int i = 0; i < 64; ++i) {
            PacketChainWalker bounded(m.core, {.packetLimit = 0});
            EXPECT_FALSE(follow(bounded, kTable).whole);
        }
    });
    const std::size_t lines =
        machine_test::countOf(log, "a 1-word packet at 0x80040000 past 0 packets or outside [0x00000000,+0x0)");
    EXPECT_GE(lines, 1u) << log;
    EXPECT_LE(lines, 7u) << log;
}

// What the GPU DMA's ordering-table walk sends, word by word.
class RecordingGpu final : public psx::GpuPort {
public:
    void writeGp0(std::uint32_t word, const psx::Gp0Origin& origin) override {
        words.push_back(word);
        origins.push_back(origin);
    }
    void writeGp1(std::uint32_t, std::uint64_t) override {}
    std::uint32_t readGpuRead() override { return 0; }
    std::uint32_t readGpuStat(std::uint64_t) override { return 0; }
    void noteRecordStartLine(std::uint64_t) override {}
    psx::DisplayInfo displayInfo() const override { return {}; }
    std::vector<std::uint32_t> words;
    std::vector<psx::Gp0Origin> origins;
};

// Random chains with host inserts on both sides, host replacements and moves, precise records
// on some words, links with stray high bits and a packet that wraps at the end of RAM: the
// walker's words and companions are the GP0 stream the console's walk sends, packet for packet.
TEST(WalkerAgainstTheDmaWalk, RandomChainsGiveTheWordsTheGpuIsSent) {
    std::mt19937 random(44);
    for (int round = 0; round < 40; ++round) {
        chain_test::ChainMachine m;
        std::vector<std::uint32_t> slots(2046);
        std::iota(slots.begin(), slots.end(), 1u);
        std::ranges::shuffle(slots, random);
        const std::size_t count = 1 + random() % 40;
        std::vector<std::uint32_t> nodes;
        for (std::size_t i = 0; i < count; ++i) nodes.push_back(0x80000000 | slots[i] << 10);
        if (round % 4 == 0) nodes.back() = 0x801FFFF0;  // its packet wraps into the unused slot 0
        const std::uint32_t table = nodes.front();
        HostPackets& packets = m.core.hostPackets;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t stray = (random() % 8) << 21;
            const std::uint32_t link = i + 1 < count ? nodes[i + 1] | stray : (random() % 2 ? 0xFFFFFF : 0);
            std::vector<std::uint32_t> words;
            const std::uint32_t triangles = random() % 4;
            for (std::uint32_t k = 0; k < triangles; ++k) {
                const std::vector<std::uint32_t> t = flatTriangle(random() & 0xFFFFFF, random() & 0x03FF03FF);
                words.insert(words.end(), t.begin(), t.end());
            }
            m.node(nodes[i], link, words);
            for (std::size_t k = 0; k < words.size(); ++k)
                if (random() % 3 == 0)
                    m.shadow(psx::gpu::nodeWordAddress(nodes[i], static_cast<std::uint32_t>(k)),
                             static_cast<float>(random() % 1000) / 4, 1.5f, 0x80010000 + random() % 2 * 0x100);
            if (!words.empty() && random() % 5 == 0) {
                std::vector<std::uint32_t> replacement = words;
                for (std::uint32_t& w : replacement)
                    if ((w >> 24) != 0x20) w ^= 0x00010001;
                packets.replace(m.core, table, nodes[i], replacement);
            }
            if (!words.empty() && random() % 5 == 0) packets.move(m.core, table, nodes[i], static_cast<std::int32_t>(random() % 64) - 32);
            for (const std::uint8_t side : {HostPackets::kBefore, HostPackets::kAfter}) {
                for (std::uint32_t k = random() % 3; k > 0; --k) {
                    const std::vector<std::uint32_t> t = flatTriangle(random() & 0xFFFFFF, random() & 0x03FF03FF);
                    std::vector<Gp0Companion> companions(t.size());
                    companions[2] = Gp0Companion{.x = 7.5f, .y = 8.25f, .depth = 2, .present = true};
                    packets.insert(m.core, table, nodes[i], t, random() % 2 ? std::span(companions) : std::span<Gp0Companion>{},
                                   0x80020000 + k, side);
                }
            }
        }

        PacketChainWalker walker(m.core);
        const Walked w = follow(walker, table | (random() % 8) << 21);
        RecordingGpu gpu;
        psx::gpu::walkOrderingTable(m.core, gpu, table, m.services);

        EXPECT_TRUE(w.whole) << round;
        ASSERT_EQ(w.words, gpu.words) << round;
        ASSERT_EQ(w.companions.size(), gpu.origins.size());
        std::uint32_t next = 0;
        for (const ChainPacket& item : w.items) {
            ASSERT_EQ(item.first, next) << round;
            for (std::uint32_t k = item.first; k < item.first + item.count; ++k) {
                const psx::Gp0Origin& origin = gpu.origins[k];
                EXPECT_EQ(item.node, origin.nodeAddress) << round;
                const WordCompanion expected = psx::gpu::wordCompanionOf(origin.companion);
                EXPECT_EQ(w.companions[k].present, expected.present) << round << " word " << k;
                EXPECT_EQ(w.companions[k].x, expected.x) << round << " word " << k;
                EXPECT_EQ(w.companions[k].extra, expected.extra) << round << " word " << k;
                if (origin.companion.present) EXPECT_TRUE(item.tag == 0 || item.tag == origin.companion.writerPc);
            }
            next += item.count;
        }
        EXPECT_EQ(next, w.words.size());
    }
}

}  // namespace
