// The guest depth bins: every packet of every pair's chain gets its pair's slot, circles and end
// links stop a chain, the extra bin's anchor, and the depth-bins native around the game's routine.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "hle/override_registry.hpp"
#include "machine/core.hpp"
#include "tests/support_title/orvik1_twins/twins.hpp"
#include "tests/support_title/twin_differential.hpp"
#include "tests/titles/orvik1/draw_pass_twins.hpp"
#include "tests/titles/render/cycle_latch.hpp"
#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik/depth_bins_native.hpp"
#include "titles/orvik/render/guest_depth_bins.hpp"
#include "titles/orvik2/facts.hpp"

namespace {

using render_test::RenderMachine;

// These three cells are guest words that hold addresses, not the bins themselves: the base and end
// cells name the first and the last main pair, and the extra cell names a single pair elsewhere.
constexpr std::uint32_t kBaseCell = 0x80066FFC;
constexpr std::uint32_t kEndCell = 0x80067168;
constexpr std::uint32_t kExtraCell = 0x80067000;
constexpr std::uint32_t kPairs = 0x80100000;
constexpr std::uint32_t kExtraPair = 0x800F0000;

// A machine whose cells already name the main pairs and the extra pair. A test sets the number of
// pairs with pairs(), fills them with pair() and link(), and then runs the assignment.
struct BinsMachine : RenderMachine {
    render_test::CycleLatch latch;

    BinsMachine() {
        core.dma.gpuServices = &latch;
        poke(kBaseCell, kPairs);
        poke(kExtraCell, kExtraPair);
    }
    // The latch is destroyed before the base class that holds the core, so the pointer to it is
    // cleared first.
    ~BinsMachine() { core.dma.gpuServices = nullptr; }
    // The end word names the last pair, not the place after it: 12 pairs of 8 bytes give kPairs +
    // 88.
    void pairs(std::uint32_t count) { poke(kEndCell, kPairs + 8 * count - 8); }
    // A pair holds its tail in the first word and its head in the second, the reverse of the
    // parameter order.
    void pair(std::uint32_t address, std::uint32_t head, std::uint32_t tail) {
        poke(address, tail);
        poke(address + 4, head);
    }
    // The low 24 bits of a packet's first word name the next packet without its segment, and the
    // top byte is the packet's length in words.
    void link(std::uint32_t packet, std::uint32_t next) { poke(packet, 0x03000000 | (next & 0xFFFFFF)); }
    std::optional<std::uint64_t> bucketOf(std::uint32_t packet) {
        // Assignments are sorted before a lookup, so this can be called straight after an
        // assignment.
        core.otBuckets.sortForWalk();
        return core.otBuckets.bucketOf(packet);
    }
    orvik::GuestDepthBins main() { return orvik::GuestDepthBins::main(core, kBaseCell, kEndCell); }
};

// A bucket key has the pair's number in its high 32 bits and the table's first slot in its low
// ones, so keys order by pair first: slot(2, 0) is 0x200000000.
constexpr std::uint64_t slot(std::uint64_t pair, std::uint64_t first) { return pair << 32 | first; }

TEST(GuestDepthBins, MainBinsCountPairsToTheEndWordAndCapACorruptOne) {
    BinsMachine m;
    m.pairs(12);
    EXPECT_EQ(m.main().pairCount, 12u);
    // The slot count stays at the full 1408 however few pairs the end word gives.
    EXPECT_EQ(m.main().slotCount, 1408u);
    EXPECT_EQ(m.main().base, kPairs);
    // The distance is -16 bytes, which as an unsigned count is far above the cap, so the result is
    // 1408 and not a negative or empty range.
    m.poke(kEndCell, kPairs - 16);  // below the base: a huge unsigned count
    EXPECT_EQ(m.main().pairCount, 1408u);
    const orvik::GuestDepthBins extra = orvik::GuestDepthBins::make(m.core, kExtraCell);
    // The extra bin is a table of one pair whose slot number is 1, which keeps its keys apart from
    // those of the main bins, whose first slot is 0.
    EXPECT_EQ(extra.firstSlot, 1);
    EXPECT_EQ(extra.base, kExtraPair);
    EXPECT_EQ(extra.pairCount, 1u);
}

TEST(GuestDepthBins, EveryPacketOfAPairsChainGetsThePairsSlot) {
    BinsMachine m;
    m.pairs(4);
    m.pair(kPairs + 0, 0, 0);                    // empty
    m.pair(kPairs + 8, 0x80120000, 0x80120000);  // head is tail
    // The tail stops the walk, not the link: 0x80130000 gets no bucket although the tail's link
    // names it.
    m.link(0x80120000, 0x130000);                // beyond the tail: not walked
    m.pair(kPairs + 16, 0x80121000, 0x80121020);
    m.link(0x80121000, 0x121010);
    m.link(0x80121010, 0x121020);
    m.link(0x80121020, 0xFFFFFF);
    m.pair(kPairs + 24, 0x80122000, 0x80122030);  // a link of 0 ends it before its tail
    m.link(0x80122000, 0);
    m.link(0x80122030, 0xFFFFFF);
    orvik::assignPair(m.core, m.main());
    EXPECT_EQ(m.bucketOf(0x80120000), slot(1, 0));
    EXPECT_EQ(m.bucketOf(0x80130000), std::nullopt);
    // The last address is in KUSEG form and finds the same packet, since lookups ignore the
    // segment.
    for (const std::uint32_t packet : {0x80121000u, 0x80121010u, 0x00121020u}) EXPECT_EQ(m.bucketOf(packet), slot(2, 0));
    EXPECT_EQ(m.bucketOf(0x80122000), slot(3, 0));
    EXPECT_EQ(m.bucketOf(0x80122030), std::nullopt);
    // The pairs themselves are recorded too, so the address of the third pair, 16 bytes in,
    // answers with that pair's slot.
    EXPECT_EQ(m.core.otBuckets.tableOf(kPairs + 16), slot(2, 0)) << "the table was declared";
}

TEST(GuestDepthBins, AChainRunningInACircleIsReportedAfterEachPacketOnce) {
    BinsMachine m;
    m.pairs(2);
    // The tail 0x80125000 is not on the chain, so neither the tail nor an end link can stop this
    // walk; only noticing the return to the first packet does.
    m.pair(kPairs, 0x80120000, 0x80125000);
    m.link(0x80120000, 0x120010);
    m.link(0x80120010, 0x120000);
    m.pair(kPairs + 8, 0x80126000, 0x80126000);
    orvik::assignPair(m.core, m.main());
    m.core.otBuckets.sortForWalk();
    // Each of A and B once: a second assignment of A would be a later entry for it.
    std::uint32_t assigned = 0;
    // The scan tries every word address in the area, so a bucket given to a wrong packet would
    // raise the count. The three expected are 0x120000, 0x120010 and 0x126000.
    for (std::uint32_t packet = 0x120000; packet < 0x127000; packet += 4)
        if (m.core.otBuckets.bucketOf(packet)) ++assigned;
    EXPECT_EQ(assigned, 3u) << "A, B and the next pair's packet";
    EXPECT_EQ(m.core.otBuckets.bucketOf(0x80126000), slot(1, 0)) << "the walk of the other pairs goes on";
    // The report names the packet the chain came back to, and it is made once for the whole
    // circle.
    EXPECT_EQ(m.latch.nodes, (std::vector<std::uint32_t>{0x80120000}));
    EXPECT_EQ(m.latch.where, "render/terrain/guest_depth_bins:assignPair");
    EXPECT_EQ(m.latch.what, "the chain of bin pair 0x80100000 (slot 0:0) returns to it");
}

TEST(GuestDepthBins, AnEmptyExtraBinIsAnchoredToTheFirstMainTail) {
    BinsMachine m;
    m.pairs(8);
    // A pair with head and tail 0 is empty. Pairs 5 and 7 are then filled, at offsets 40 and 56,
    // so the search for an anchor has five empty pairs to pass.
    for (std::uint32_t i = 0; i < 8; ++i) m.pair(kPairs + 8 * i, 0, 0);
    m.pair(kPairs + 40, 0x80120000, 0x80120010);
    m.pair(kPairs + 56, 0x80121000, 0x80121000);
    m.pair(kExtraPair, 0, 0);
    orvik::assignDepthBins(m.core, m.main(), orvik::GuestDepthBins::make(m.core, kExtraCell));
    // The anchor is the tail of the first filled main pair, and the later filled pair 7 gets none.
    EXPECT_EQ(m.core.otBuckets.slotStartAt(0x80120010), slot(0, 1)) << "pair 5's tail anchors slot 1";
    EXPECT_EQ(m.core.otBuckets.slotStartAt(0x80121000), std::nullopt);

    BinsMachine full;
    full.pairs(8);
    full.pair(kPairs + 40, 0x80120000, 0x80120010);
    full.pair(kExtraPair, 0x80124000, 0x80124000);
    // Here the extra pair holds a packet of its own, so slot 1 has a chain and the main tail is
    // left unmarked.
    orvik::assignDepthBins(full.core, full.main(), orvik::GuestDepthBins::make(full.core, kExtraCell));
    EXPECT_EQ(full.bucketOf(0x80124000), slot(0, 1));
    EXPECT_EQ(full.core.otBuckets.slotStartAt(0x80120010), std::nullopt) << "a filled extra bin needs no anchor";
}

// The native installed over the routine at its address, with the session the native looks up.
struct NativeMachine {
    // The override captures the facts by reference, so they must outlive this machine; the tests
    // pass objects with static storage.
    explicit NativeMachine(const orvik::DepthBinsFacts& facts) : twin(draw_pass_twins::depthBinsLinkTwin()) {
        twin.core().titleSession = &session;
        psx::hle::installOverride(twin.core(), facts.routine, "orvik2-depth-bins",
                                  [&facts](psx::Core& core) { orvik::depthBinsNative(core, facts); });
    }
    // The core holds a bare pointer to the session, which is destroyed before the twin, so the
    // pointer is cleared first.
    ~NativeMachine() { twin.core().titleSession = nullptr; }

    orvik1_twins::TwinMachine twin;
    orvik::Session session;
};

TEST(DepthBinsNative, MatchesTheRoutineItWrapsOverSyntheticBins) {
    static orvik::Session session;
    const orvik1_twins::TwinSetUp setUp = orvik1_twins::withTitleSession(session);
    // The native is installed at the routine's own address and must leave the same results as the
    // routine without it.
    orvik1_twins::expectTwinMatches(
        draw_pass_twins::depthBinsLinkTwin(),
        [](psx::Core& core, std::uint32_t address) {
            psx::hle::installOverride(core, address, "orvik2-depth-bins",
                                      [](psx::Core& c) { orvik::depthBinsNative(c, orvik2::facts::kDepthBins); });
        },
        128, 3, setUp);
}

TEST(DepthBinsNative, AssignsTheBinsPublishesAndLeavesTheRoutinesList) {
    NativeMachine m(orvik2::facts::kDepthBins);
    std::mt19937 random(5);
    const orvik1_twins::TwinCall call = draw_pass_twins::depthBinsLinkTwin().call(2, random);  // the extra pair only
    m.twin.prepare(call);
    // This word is set after prepare and before the call, so the native sees it when it decides
    // what the frame's packets are.
    m.twin.core().write32(0x800681C8, 4, psx::InvalidationSource::Debugger);
    m.session.packetLayers.addGlyphPacket(0x80001000, 0);
    m.twin.call();
    psx::Core& core = m.twin.core();
    // The routine has relinked the extra pair, so its head is read back from guest memory after
    // the call instead of being assumed.
    const std::uint32_t head = core.read32(draw_pass_twins::kFrontPair + 4);
    ASSERT_NE(head, 0u);
    EXPECT_EQ(core.regs[psx::kRegV0], head) << "the routine's answer";
    core.otBuckets.sortForWalk();
    // The key is pair 0 of the table with first slot 1, the extra bin.
    EXPECT_EQ(core.otBuckets.bucketOf(head), slot(0, 1));
    // No packet was added at 0x80005000, so it can belong to the interface only through the
    // whole-frame rule.
    EXPECT_TRUE(m.session.packetLayers.contains(0x80005000)) << "the game-state word 4 makes the frame all interface";
    // The class is 0x100 plus the layer the packet was added with, here 0; the holding test below
    // gets 0x102 and 0x103 for layers 2 and 3.
    EXPECT_EQ(m.session.packetLayers.classify(0x80001000), 0x100) << "published";
}

TEST(DepthBinsNative, AHoldingCallerExtendsThePublishAndAssignsNoBins) {
    // The twin's return address is listed as a holding caller, which makes the call below take the
    // holding path.
    static constexpr std::uint32_t kHolding[] = {orvik1_twins::kReturn};
    static constexpr orvik::DepthBinsFacts kFacts{.routine = draw_pass_twins::kDepthBinsLink,
                                                  .cells = orvik2::facts::kDepthBins.cells,
                                                  .fullScreenUi = {},
                                                  .holdingCallers = kHolding};
    NativeMachine m(kFacts);
    m.session.packetLayers.addGlyphPacket(0x80001000, 2);
    // The first packet is published before the second is added. The native must then add to what
    // is published: replacing it would lose layer 2, and leaving it alone would miss layer 3.
    m.session.packetLayers.publish(false);
    m.session.packetLayers.addGlyphPacket(0x80002000, 3);
    std::mt19937 random(5);
    m.twin.prepare(draw_pass_twins::depthBinsLinkTwin().call(2, random));
    m.twin.call();
    psx::Core& core = m.twin.core();
    EXPECT_EQ(m.session.packetLayers.classify(0x80001000), 0x102) << "kept";
    EXPECT_EQ(m.session.packetLayers.classify(0x80002000), 0x103) << "added";
    core.otBuckets.sortForWalk();
    // The front pair's head has no bucket, because a holding call skips the assignment of the
    // bins.
    EXPECT_EQ(core.otBuckets.bucketOf(core.read32(draw_pass_twins::kFrontPair + 4)), std::nullopt);
    EXPECT_NE(core.regs[psx::kRegV0], 0u) << "the routine still ran";
}

}  // namespace
