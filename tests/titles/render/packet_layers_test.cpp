// The crop and outline-glyph layers of a frame's packets, and the chain walk that collects them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/titles/render/cycle_latch.hpp"
#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik/render/packet_layers.hpp"

namespace {

using render_test::RenderMachine;

// The layers under test belong to the session. The latch is installed as the DMA's GPU services so
// that a reported circle can be read back.
struct LayerMachine : RenderMachine {
    render_test::CycleLatch latch;
    orvik::PacketLayers& layers = session.packetLayers;

    LayerMachine() { core.dma.gpuServices = &latch; }
    // The latch is a member here and is destroyed before core, which belongs to the base, so the
    // pointer is cleared first and core is not left with a dangling one.
    ~LayerMachine() { core.dma.gpuServices = nullptr; }
    // The packet's link word: its length byte stays as the packet had it.
    void link(std::uint32_t packet, std::uint32_t next) { poke(packet, 0x04000000 | (next & 0xFFFFFF)); }
};

// A key is the physical word address: the segment bits and the low two bits are dropped.
// 0x80123456 becomes 0x123454 and 0xA0123457 gives the same key, while 0x80123458 is the next
// word.
TEST(PacketLayers, KeysFindEverySegmentsAddressAndWholeFrameUiAnswersEverything) {
    LayerMachine m;
    m.openCropWindow();
    m.layers.collectCropPacket(m.core, 0x80123456);
    m.layers.publish(false);
    EXPECT_TRUE(m.layers.contains(0x00123454)) << "KUSEG";
    EXPECT_TRUE(m.layers.contains(0xA0123457)) << "KSEG1, unaligned";
    EXPECT_FALSE(m.layers.contains(0x80123458));
    m.layers.publish(true);
    EXPECT_TRUE(m.layers.contains(0x80001000)) << "never collected";
}

// The packet at 0x80010000 is added to layer 3 and then to layer 1. classify gives 0x100 plus the
// lowest layer that holds it, so the order of adding does not matter; 0 means no layer.
TEST(PacketLayers, FontIsTheFirstGlyphLayerAndLayerFourIsRefused) {
    LayerMachine m;
    m.layers.addGlyphPacket(0x80010000, 3);
    m.layers.addGlyphPacket(0x80010000, 1);
    m.layers.addGlyphPacket(0x80020000, 2);
    m.layers.addGlyphPacket(0x80030000, 4);
    for (std::size_t layer = 0; layer < orvik::PacketLayers::kGlyphLayerCount; ++layer)
        EXPECT_EQ(std::ranges::count(m.layers.collectingGlyphs(layer), 0x30000), 0) << layer;
    m.layers.publish(false);
    EXPECT_EQ(m.layers.classify(0x80010000), 0x101);
    EXPECT_EQ(m.layers.classify(0x00020000), 0x102);
    EXPECT_EQ(m.layers.classify(0x80030000), 0) << "the refused packet is in no layer";
    EXPECT_FALSE(m.layers.contains(0x80010000)) << "glyphs are not crop packets";
}

// The crop window is not open for the first collecting calls, so both crop calls drop what they
// are given, while the glyph walk fills layer 0. Opening the window makes the same chain
// collectable.
TEST(PacketLayers, AnInvalidCropWindowCollectsNoCropPacketsButGlyphChainsStill) {
    LayerMachine m;
    m.link(0x80001000, 0x1010);
    m.link(0x80001010, 0xFFFFFF);
    m.layers.collectCropPacket(m.core, 0x80001000);
    m.layers.collectCropChain(m.core, m.writer, 0x80001000, 0x80001010);
    m.layers.collectGlyphChain(m.writer, 0x80001000, 0x80001010);
    EXPECT_TRUE(m.layers.collectingCrop().empty());
    EXPECT_EQ(m.layers.collectingGlyphs(0), (std::vector<std::uint32_t>{0x1000, 0x1010}));
    m.openCropWindow();
    m.layers.collectCropChain(m.core, m.writer, 0x80001000, 0x80001010);
    EXPECT_EQ(m.layers.collectingCrop(), (std::vector<std::uint32_t>{0x1000, 0x1010}));
}

// There is a collecting set that the calls fill and a published one that the queries read. publish
// hands the first over to the second and leaves it empty.
TEST(PacketLayers, PublishReplacesHoldExtendsOnceAndQueriesWaitForThePublish) {
    LayerMachine m;
    m.openCropWindow();
    // Picture one.
    m.layers.collectCropPacket(m.core, 0x80000100);
    m.layers.addGlyphPacket(0x80000200, 0);
    m.layers.publish(false);
    // Collected for picture two, not yet published: queries still answer picture one.
    m.layers.collectCropPacket(m.core, 0x80000300);
    EXPECT_TRUE(m.layers.contains(0x80000100));
    EXPECT_FALSE(m.layers.contains(0x80000300));
    // A held publish keeps picture one's keys and its whole-frame flag, and adds the new ones.
    m.layers.holdNextPublish();
    // Without the hold, true would make contains answer for any address. Under the hold the
    // earlier false stands, so the uncollected 0x80000400 is still not found.
    m.layers.publish(true);
    EXPECT_TRUE(m.layers.contains(0x80000100));
    EXPECT_TRUE(m.layers.contains(0x80000300));
    EXPECT_FALSE(m.layers.contains(0x80000400)) << "the whole-frame flag kept its earlier value";
    EXPECT_EQ(m.layers.classify(0x80000200), 0x100);
    // The hold lasted one publish: the next one replaces with what was collected since.
    m.layers.collectCropPacket(m.core, 0x80000500);
    m.layers.publish(false);
    EXPECT_FALSE(m.layers.contains(0x80000100));
    EXPECT_FALSE(m.layers.contains(0x80000300));
    EXPECT_TRUE(m.layers.contains(0x80000500));
    // Glyph layers are replaced together with the crop packets: no glyph was collected since the
    // held publish, so picture one's is gone.
    EXPECT_EQ(m.layers.classify(0x80000200), 0);
    EXPECT_TRUE(m.layers.collectingCrop().empty());
}

TEST(AppendChainPackets, FollowsLinksToLastAndStopsAtACircleOrAnEndLink) {
    // Where last is 0x80003000, no link leads to it, so those walks must end by themselves.
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> links;  // packet, link
        std::uint32_t last;
        std::vector<std::uint32_t> keys;
        // The packet that the walk meets a second time, where the circle closes: 0x80002200 for
        // the longer one, whose first two packets are the tail.
        std::uint32_t circleAt;  // 0: no circle reported
    };
    const Case cases[] = {
        {"last reached", {{0x80002000, 0x2100}, {0x80002100, 0x2200}, {0x80002200, 0x2300}}, 0x80002200,
         {0x2000, 0x2100, 0x2200}, 0},
        {"A to B to A", {{0x80002000, 0x2100}, {0x80002100, 0x2000}}, 0x80003000, {0x2000, 0x2100}, 0x80002000},
        {"a longer circle behind a tail", {{0x80002000, 0x2100}, {0x80002100, 0x2200}, {0x80002200, 0x2300},
                                           {0x80002300, 0x2400}, {0x80002400, 0x2200}},
         0x80003000, {0x2000, 0x2100, 0x2200, 0x2300, 0x2400}, 0x80002200},
        {"end link before last", {{0x80002000, 0x2100}, {0x80002100, 0xFFFFFF}}, 0x80003000, {0x2000, 0x2100}, 0},
        {"zero link before last", {{0x80002000, 0}}, 0x80003000, {0x2000}, 0},
        // A link past main RAM names its mirror: the walk reads RAM, follows it into the empty
        // words there and ends at their zero link.
        {"link into unmapped memory", {{0x80002000, 0xE01000}}, 0x80003000, {0x2000, 0x1000}, 0},
    };
    for (const Case& c : cases) {
        LayerMachine m;
        for (const auto& [packet, next] : c.links) m.link(packet, next);
        std::vector<std::uint32_t> keys;
        orvik::appendChainPackets(keys, m.writer, 0x80002000, c.last);
        // Exact equality also shows that a packet on a circle is collected once, in walk order. In
        // the mirror case the second key is 0xE01000 & 0x1FFFFF = 0x1000.
        EXPECT_EQ(keys, c.keys) << c.what;
        if (c.circleAt == 0) {
            EXPECT_TRUE(m.latch.nodes.empty()) << c.what;
        } else {
            EXPECT_EQ(m.latch.nodes, (std::vector<std::uint32_t>{c.circleAt})) << c.what;
            EXPECT_EQ(m.latch.where, "render/packet_layers:appendChainPackets") << c.what;
        }
    }
}

}  // namespace
