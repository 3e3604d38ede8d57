// The ordering-table walk: small tables built by hand in guest RAM, walked into a real GPU device
// with the record tap attached, with host packets around and in place of their nodes and the
// buckets the title code assigned.

#include "gpu/ordering_table.hpp"

#include <gtest/gtest.h>

#include <format>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "machine/game_hardware.hpp"
#include "machine/gpu_dma.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/present/tap_rig.hpp"

namespace {

using psx::BucketRef;
using psx::Gp0Companion;
using psx::Gp0Origin;
using psx::HostPackets;
using psx::present::RecordPrimitive;

// GP0 command 0x20 is an opaque single-coloured triangle of four words: this one and three
// vertices. Red is the lowest byte, so a colour such as 0x22 can be read back as the red of the
// drawn primitive and identifies the packet.
constexpr std::uint32_t flatTriangle(std::uint32_t colour) { return 0x20000000 | colour; }
// Y goes in the high halfword and X in the low one. The masks matter for negative values: -3
// becomes 0xFFFD, and without the mask its sign bits would overwrite Y.
constexpr std::uint32_t vertex(int x, int y) {
    return (static_cast<std::uint32_t>(y) & 0xFFFF) << 16 | (static_cast<std::uint32_t>(x) & 0xFFFF);
}

struct Sent {
    std::uint32_t word;
    Gp0Origin origin;
};

// Passes every hand-off on to the real device and keeps the words with their origins.
class TeeGpu final : public psx::GpuPort {
public:
    // Holds only a reference, so the device has to outlive this object.
    explicit TeeGpu(psx::gpu::GpuDevice& device) : device_(device) {}
    void writeGp0(std::uint32_t word, const Gp0Origin& origin) override {
        sent.push_back({word, origin});
        device_.writeGp0(word, origin);
    }
    void writeGp0Words(std::span<const std::uint32_t> words, std::span<const Gp0Origin> origins) override {
        // Words and origins are paired by index, so the caller must pass at least as many origins
        // as words. Batches and single words end up in the same list, and the tests need not know
        // which way a word was sent.
        for (std::size_t i = 0; i < words.size(); ++i) sent.push_back({words[i], origins[i]});
        device_.writeGp0Words(words, origins);
    }
    void writeGp1(std::uint32_t word, std::uint64_t time) override { device_.writeGp1(word, time); }
    std::uint32_t readGpuRead() override { return device_.readGpuRead(); }
    std::uint32_t readGpuStat(std::uint64_t time) override { return device_.readGpuStat(time); }
    void noteRecordStartLine(std::uint64_t fields) override { device_.noteRecordStartLine(fields); }
    // Walk and bucket calls are kept as text in the order they arrive, so a test can compare a
    // whole sequence at once. The words are kept apart in sent and do not appear in this list.
    void openTableWalk(std::uint32_t address) override {
        calls.push_back(std::format("open 0x{:08X}", address));
        device_.openTableWalk(address);
    }
    void closeTableWalk() override {
        calls.push_back("close");
        device_.closeTableWalk();
    }
    void setAssignedBucket(const BucketRef* bucket, bool counted) override {
        // A null bucket means that none is assigned and must not be dereferenced; it is logged as
        // "bucket none". Otherwise the text reads table/slot followed by the counted flag, as in
        // "bucket 3/1 true".
        calls.push_back(bucket == nullptr ? std::format("bucket none {}", counted)
                                          : std::format("bucket {}/{} {}", bucket->table, bucket->slot, counted));
        device_.setAssignedBucket(bucket, counted);
    }
    psx::DisplayInfo displayInfo() const override { return device_.displayInfo(); }

    std::vector<std::uint32_t> words() const {
        std::vector<std::uint32_t> out;
        for (const Sent& s : sent) out.push_back(s.word);
        return out;
    }
    std::vector<Sent> sent;
    std::vector<std::string> calls;

private:
    psx::gpu::GpuDevice& device_;
};

class FakeServices final : public psx::GpuDmaServices {
public:
    std::uint32_t blockDmaWriter() override { return 0; }
    void pollPresentDue() override { ++polls; }
    bool sceneDumpDue() override { return false; }
    void logScene(psx::Core&, std::uint32_t) override {}
    // Left empty because the tests call psx::gpu::walkOrderingTable directly and pass this object
    // only for its other services.
    void walkOrderingTable(psx::Core&, psx::GpuPort&, std::uint32_t) override {}
    // Just one address has a writer: the first word of a node at 0x80040000. A writer id of 7 can
    // therefore come only from a lookup with that word's own address.
    std::uint32_t ownerOf(std::uint32_t address) override { return address == 0x80040004 ? 7 : 0; }
    std::string describeNodeWriter(psx::Core&, std::uint32_t address) override {
        return std::format("no recorded writer of 0x{:08X}", address);
    }
    void latchDrawListCycle(psx::Core&, std::uint32_t node, std::string_view location,
                            std::string_view detail) override {
        latches.push_back(std::format("0x{:08X}, refused by {} | {}", node, location, detail));
    }
    int polls = 0;
    std::vector<std::string> latches;
};

class WalkTest : public testing::Test {
protected:
    // A node at address: its header links to `link`, its words follow.
    void node(std::uint32_t address, std::uint32_t link, std::initializer_list<std::uint32_t> words) {
        // The header holds the word count in its top byte and the link in the lower 24 bits: four
        // words linking to 0x040100 give 0x04040100. Links are therefore passed without the 0x80
        // segment, and a node can hold at most 255 words.
        core().write32(address, static_cast<std::uint32_t>(words.size()) << 24 | link,
                       psx::InvalidationSource::Debugger);
        std::uint32_t at = address + 4;
        for (const std::uint32_t word : words) {
            core().write32(at, word, psx::InvalidationSource::Debugger);
            at += 4;
        }
    }
    void walk(std::uint32_t head = 0x80040000) {
        // Only the captured words and calls start afresh with each walk. The poll count and the
        // latches in services go on adding up, so a test that walks twice must clear them itself
        // if it compares them.
        gpu.sent.clear();
        gpu.calls.clear();
        psx::gpu::walkOrderingTable(core(), gpu, head, services);
    }
    psx::Core& core() { return hw->core; }
    HostPackets& packets() { return core().hostPackets; }
    // The pointers lead into the rig's record, so they are good only until its entries change;
    // fetch them again after another walk.
    std::vector<const RecordPrimitive*> primitives() const {
        std::vector<const RecordPrimitive*> out;
        for (const auto& entry : rig.record().entries)
            if (const RecordPrimitive* p = entry.primitive()) out.push_back(p);
        return out;
    }

    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    // The order of these members matters: gpu binds to rig.device when it is built, so rig must be
    // declared before it, and is then destroyed after it.
    present_test::TapRig rig;
    TeeGpu gpu{rig.device};
    FakeServices services;
};

// Inserts before a node, its own words, then the inserts after it, each side in the order the
// inserts were made; every node is preceded by a present-clock poll.
TEST_F(WalkTest, InsertsGoAroundTheirNodesWordsInTheOrderTheyWereMade) {
    const std::vector<std::uint32_t> own = {flatTriangle(0x11), vertex(0, 0), vertex(10, 0), vertex(0, 10)};
    node(0x80040000, 0x040100, {own[0], own[1], own[2], own[3]});
    node(0x80040100, 0xFFFFFF, {});
    const std::vector<std::uint32_t> before = {flatTriangle(0x22), vertex(1, 1), vertex(11, 1), vertex(1, 11)};
    const std::vector<std::uint32_t> after1 = {flatTriangle(0x33), vertex(2, 2), vertex(12, 2), vertex(2, 12)};
    const std::vector<std::uint32_t> after2 = {flatTriangle(0x44), vertex(3, 3), vertex(13, 3), vertex(3, 13)};
    // There is one companion for each word of the packet. The first stays absent because word 0 is
    // the command and not a vertex. The X of 2.25 against the packed 2 gives the sub-pixel offset
    // of 0.25 checked below.
    std::vector<Gp0Companion> companions(4);
    for (std::size_t i = 1; i < 4; ++i) companions[i] = Gp0Companion{.x = 2.25f, .y = 2.5f, .present = true};
    packets().insertAfter(core(), 0x80040000, 0x80040000, after1, companions, 0x8001F000);
    // This insert is made second and yet is sent first, since the order of making counts only
    // within one side of the node. It also names the node as 0x00040000 while the others use
    // 0x80040000; both forms must find the same node.
    packets().insertBefore(core(), 0x00040000, 0x00040000, before);
    packets().insertAfter(core(), 0x80040000, 0x80040000, after2, {}, 0);
    walk(0x00040000);

    std::vector<std::uint32_t> expected;
    for (const auto* part : {&before, &own, &after1, &after2}) expected.insert(expected.end(), part->begin(), part->end());
    EXPECT_EQ(gpu.words(), expected);
    // Two nodes give two polls, so the empty second node is polled for as well, although it sends
    // nothing.
    EXPECT_EQ(services.polls, 2);
    const auto drawn = primitives();
    ASSERT_EQ(drawn.size(), 4u);
    const std::uint32_t colours[] = {0x22, 0x11, 0x33, 0x44};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(drawn[i]->vertices[0].r, colours[i]) << i;
        // Primitives from host packets take the address of the node they were placed around, in
        // the 0x80 form even though the walk was started from 0x00040000.
        EXPECT_EQ(drawn[i]->nodeAddress, 0x80040000u) << i;
    }
    // Host words have no guest address; the node's own words name theirs and their writer.
    EXPECT_EQ(gpu.sent[0].origin.guestAddress, 0u);
    // Each packet is four words long, so index 0 begins the insert before the node, 4 the node's
    // own words and 8 the first insert after it. Index 9 is that insert's first vertex.
    EXPECT_EQ(gpu.sent[4].origin.guestAddress, 0x80040004u);
    EXPECT_EQ(gpu.sent[4].origin.writerId, 7u);
    EXPECT_EQ(gpu.sent[8].origin.writerId, 0u);
    // The companions of an insert carry its tag as their writer.
    EXPECT_FALSE(gpu.sent[8].origin.companion.present);
    EXPECT_TRUE(gpu.sent[9].origin.companion.present);
    EXPECT_EQ(gpu.sent[9].origin.companion.writerPc, 0x8001F000u);
    EXPECT_EQ(drawn[2]->writerPc, 0x8001F000u);
    EXPECT_FLOAT_EQ(drawn[2]->vertices[0].subX, 0.25f);

    // A table walked again without new edits sends only its own words.
    walk(0x00040000);
    EXPECT_EQ(gpu.words(), own);
    EXPECT_TRUE(packets().lists().inserts.empty());
}

TEST_F(WalkTest, EitherEndLinkEndsTheWalkAfterItsNodeAndAnEmptyHeadStillGetsItsInserts) {
    for (const std::uint32_t end : {0xFFFFFFu, 0u}) {
        // GP0 command 0x01 only clears the texture cache and draws nothing, so its low bits can
        // serve as a label for the word.
        node(0x80040000, 0x040100, {0x01000011});
        node(0x80040100, end, {0x01000021});
        // Nothing links to this node, so its word must not turn up in what was sent.
        node(0x80040200, 0xFFFFFF, {0x01000099});
        walk();
        EXPECT_EQ(gpu.words(), (std::vector<std::uint32_t>{0x01000011, 0x01000021})) << std::hex << end;
        // No bucket may stay assigned after the walk, or GPU words sent later would be counted to
        // the last node's bucket.
        EXPECT_EQ(gpu.calls.back(), "bucket none true");
    }
    // A node without words still has a place in the chain, so packets before and after it are sent
    // even though it contributes nothing itself.
    node(0x80050000, 0xFFFFFF, {});
    packets().insertBefore(core(), 0x80050000, 0x80050000, std::vector<std::uint32_t>{0x01000001});
    packets().insertAfter(core(), 0x80050000, 0x80050000, std::vector<std::uint32_t>{0x01000002}, {}, 0);
    walk(0x80050000);
    EXPECT_EQ(gpu.words(), (std::vector<std::uint32_t>{0x01000001, 0x01000002}));
}

// The DMA's addresses wrap at the end of main RAM, and so do a node's words.
TEST_F(WalkTest, ANodeAtTheEndOfMainRamTakesItsLaterWordsFromItsStart) {
    node(0x80040000, 0x1FFFF8, {0x01000001});
    const std::uint32_t words[] = {flatTriangle(0x55), vertex(0, 0), vertex(10, 0), vertex(0, 10)};
    // Written by hand because the node helper would put the later words at 0x80200000 and up. The
    // header is at 0x801FFFF8 and the first word at 0x801FFFFC, the last one in the 2 MB of main
    // RAM, so the remaining three belong at 0x80000000, 0x80000004 and 0x80000008.
    core().write32(0x801FFFF8, 4u << 24 | 0xFFFFFF, psx::InvalidationSource::Debugger);
    core().write32(0x801FFFFC, words[0], psx::InvalidationSource::Debugger);
    for (std::uint32_t i = 1; i < 4; ++i) core().write32(0x80000000 + 4 * (i - 1), words[i], psx::InvalidationSource::Debugger);
    walk();
    EXPECT_EQ(gpu.words(), (std::vector<std::uint32_t>{0x01000001, words[0], words[1], words[2], words[3]}));
    const std::uint32_t addresses[] = {0x80040004, 0x801FFFFC, 0x80000000, 0x80000004, 0x80000008};
    // The origins must name the wrapped addresses too, since the writer of a word is looked up by
    // address; all four words still belong to the node at 0x801FFFF8.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(gpu.sent[i].origin.guestAddress, addresses[i]) << i;
        EXPECT_EQ(gpu.sent[i].origin.nodeAddress, i == 0 ? 0x80040000u : 0x801FFFF8u) << i;
    }
    ASSERT_EQ(primitives().size(), 1u);
    EXPECT_EQ(primitives()[0]->vertices[0].r, 0x55);
}

// The shadow's record of a word goes with that word alone: the word at the same place in the
// next node, which has none, is sent without a companion.
TEST_F(WalkTest, ACompanionGoesWithItsOwnWordOnly) {
    node(0x80040000, 0x040100, {flatTriangle(0x11), vertex(4, 1), vertex(20, 2), vertex(3, 9)});
    // Has the same layout as the first node, so a companion left over from there would land on the
    // vertex at the same index.
    node(0x80040100, 0xFFFFFF, {flatTriangle(0x22), vertex(5, 1), vertex(21, 2), vertex(4, 9)});
    psx::PreciseShadow& shadow = core().preciseShadow;
    shadow.setEnabled(true);
    psx::PrecisePayload payload;
    payload.x = 4.5f;
    payload.y = 1.25f;
    payload.provenance = 0x80012340;
    // 0x80040008 is the node's second word, after the header and the command, and so index 1 in
    // what is sent. The payload's 4.5 against the packed 4 yields the offset of 0.5, and its
    // provenance comes out as the companion's writerPc.
    shadow.setWord(0x80040008, vertex(4, 1), payload);
    walk();
    ASSERT_EQ(gpu.sent.size(), 8u);
    EXPECT_TRUE(gpu.sent[1].origin.companion.present);
    EXPECT_EQ(gpu.sent[1].origin.companion.writerPc, 0x80012340u);
    // Indices 4 to 7 are the second node. Comparing whole companions with an empty one covers
    // every field, not just the present flag.
    for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(gpu.sent[i].origin.companion, Gp0Companion{}) << i;
    const auto drawn = primitives();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_FLOAT_EQ(drawn[0]->vertices[0].subX, 0.5f);
    EXPECT_FLOAT_EQ(drawn[1]->vertices[0].subX, 0.0f);
    EXPECT_FLOAT_EQ(drawn[1]->vertices[0].subY, 0.0f);
}

TEST_F(WalkTest, ALoopIsLatchedOnReturningToItsMarkNamingTheNodeThatLinksBack) {
    node(0x80040000, 0x040100, {0x01000001});
    // The walk enters 0x80040000, then 0x80040100, then 0x80040000 again, which is the third node
    // of the message. The repeated node is recognised before its words go out, so each word is
    // sent only once.
    node(0x80040100, 0x040000, {0x01000002});
    walk();
    EXPECT_EQ(services.latches,
              (std::vector<std::string>{"0x80040000, refused by gpu/ordering_table:OrderingTableCursor::advance | "
                                        "node 0x80040100 links back to it after 3 nodes; no recorded writer of "
                                        "0x80040100"}));
    EXPECT_EQ(gpu.words(), (std::vector<std::uint32_t>{0x01000001, 0x01000002}));
    EXPECT_EQ(gpu.calls.back(), "bucket none true");

    // A longer loop that does not return to the head is found within a bounded number of nodes.
    services.latches.clear();
    // Three nodes lead into a loop of five, since the eighth links back to the fourth at
    // 0x80060030. The head is never reached again, so comparing with the head alone would not end
    // this walk. The bound of 24 words allows three times the eight nodes, each holding one word.
    for (std::uint32_t i = 0; i < 7; ++i) node(0x80060000 + 0x10 * i, 0x060000 + 0x10 * (i + 1), {0x01000000 | i});
    node(0x80060070, 0x060030, {0x01000007});
    walk(0x80060000);
    EXPECT_EQ(services.latches.size(), 1u);
    EXPECT_LE(gpu.sent.size(), 24u);
}

TEST_F(WalkTest, TwoReplacementsSendTheLaterAndAreBothUsedUpByTheWalk) {
    node(0x80040000, 0xFFFFFF, {0x01000001, 0x01000002});
    // Both replacements are two words long, as the node is; a different length aborts the walk, as
    // BrokenEditsAbortWithTheirMessages shows.
    packets().replace(core(), 0x80040000, 0x80040000, std::vector<std::uint32_t>{0x01000011, 0x01000012});
    packets().replace(core(), 0x80040000, 0x80040000, std::vector<std::uint32_t>{0x01000021, 0x01000022});
    walk();
    EXPECT_EQ(gpu.words(), (std::vector<std::uint32_t>{0x01000021, 0x01000022}));
    ASSERT_EQ(packets().lists().replacements.size(), 2u);
    // The replacement that was not sent is marked as used too. If it were not, it would take
    // effect on the next walk in place of the node's own words. The used ones are still listed
    // here and are gone after that next walk.
    for (const auto& r : packets().lists().replacements) EXPECT_EQ(r.consumed, 1);
    walk();
    EXPECT_EQ(gpu.words(), (std::vector<std::uint32_t>{0x01000001, 0x01000002}));
    EXPECT_TRUE(packets().lists().replacements.empty());
    EXPECT_TRUE(packets().lists().words.empty());
}

TEST_F(WalkTest, MovesAddUpAndShiftTheVertexWordsOfTheNodeOnly) {
    // Both moves add up to 8, so X goes from 4 to 12, from 20 to 28 and from -3 to 5. The last one
    // crosses zero: 0xFFFD + 8 carries out of the low halfword, and if the carry reached Y, the 3
    // would become 4. The command word has to stay as it is.
    node(0x80040000, 0xFFFFFF, {flatTriangle(0x55), vertex(4, 1), vertex(20, 2), vertex(-3, 3)});
    psx::PreciseShadow& shadow = core().preciseShadow;
    shadow.setEnabled(true);
    psx::PrecisePayload payload;
    payload.x = 4.5f;
    // Gives the first vertex a companion that it would have if it were not moved, so its absence
    // below is the result of the move.
    shadow.setWord(0x80040008, vertex(4, 1), payload);
    packets().move(core(), 0x80040000, 0x80040000, 3);
    packets().move(core(), 0x80040000, 0x80040000, 5);
    walk();
    EXPECT_EQ(gpu.words(),
              (std::vector<std::uint32_t>{flatTriangle(0x55), vertex(12, 1), vertex(28, 2), vertex(5, 3)}));
    // A moved word differs from guest RAM, so the shadow has no companion for it.
    EXPECT_FALSE(gpu.sent[1].origin.companion.present);
    const auto drawn = primitives();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0]->vertices[0].x, 12);
    EXPECT_EQ(drawn[0]->vertices[2].x, 5);
    EXPECT_EQ(core().read32(0x80040008), vertex(4, 1)) << "guest RAM keeps what the game wrote";
}

// Later assignments win; a node inside a registered table moves the bucket even without words;
// a loose node without an assignment, or an empty one outside every table, leaves it; a slot
// start holds for the nodes after it.
TEST_F(WalkTest, BucketsComeFromTheTablesTheLatestAssignmentsAndSlotStarts) {
    psx::OtBuckets& buckets = core().otBuckets;
    // Table 3 is registered with a last argument of 0 and table 5 with 1, which is what sets the
    // counted flag apart in the expected calls: true for 3/0 and false for 5/0.
    buckets.registerTable(3, 0x80070000, 4, 4, 0);
    buckets.registerTable(5, 0x80071000, 2, 8, 1);
    for (std::uint32_t i = 0; i < 3; ++i) node(0x80070000 + 4 * i, 0x070000 + 4 * (i + 1), {});
    node(0x8007000C, 0x071000, {});           // slot 3 links out to the loose nodes
    node(0x80071000, 0x072000, {});           // table 5, slot 0, uncounted
    node(0x80072000, 0x072100, {0x01000001});  // assigned twice
    node(0x80072100, 0x072200, {0x01000002});  // not assigned
    node(0x80072200, 0x072300, {});            // empty, outside every table
    node(0x80072300, 0xFFFFFF, {0x01000003});  // assigned
    // An assigned value packs the slot in the upper 32 bits and the table in the lower ones, so
    // 4ull << 32 | 9 is bucket 9/4. It never appears in the calls, because the third assignment
    // names the same node as 0x00072000 and replaces it with 9/2.
    buckets.assign(0x80072000, 4ull << 32 | 9);
    buckets.assign(0x80072300, 1ull << 32 | 9);
    buckets.assign(0x00072000, 2ull << 32 | 9);
    // The slot start takes effect after the node at 0x80070004 has set its own bucket, 3/1. Bucket
    // 3/6 then holds until the next table node sets 3/2.
    buckets.startSlot(6ull << 32 | 3, 0x80070004);
    walk(0x80070000);
    // The nodes at 0x80072100 and 0x80072200 leave no call here, so the word of the first of them
    // still falls to bucket 9/2. The bucket is cleared both before the table is opened and after
    // it is closed, which keeps the walk apart from whatever surrounds it.
    EXPECT_EQ(gpu.calls, (std::vector<std::string>{"bucket none true", "open 0x80070000", "bucket 3/0 true",
                                                   "bucket 3/1 true", "bucket 3/6 true", "bucket 3/2 true",
                                                   "bucket 3/3 true", "bucket 5/0 false", "bucket 9/2 true",
                                                   "bucket 9/1 true", "close", "bucket none true"}));
    const auto drawn = primitives();
    EXPECT_TRUE(drawn.empty()) << "the words are not drawing commands";
    // Asking for a bucket that is still assigned outside a walk aborts, so an empty result also
    // shows that nothing was left behind.
    EXPECT_FALSE(buckets.bucketOf(0x80072000).has_value()) << "the walk drops the assignments";
}

using WalkDeathTest = WalkTest;

TEST_F(WalkDeathTest, BrokenEditsAbortWithTheirMessages) {
    // In this style the child process runs the test again from its start up to the death
    // statement. The edits inside each statement are made only in the child, so they do not pile
    // up here and each case begins without the broken edits of the one before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The messages name the field at which the walk ran, so the number is read first and built
    // into the patterns. The patterns are regular expressions, which is why the parentheses of
    // "word(s)" are escaped.
    const std::uint64_t fields = hw->timing.fieldsElapsed();
    node(0x80040000, 0xFFFFFF, {0x01000001, 0x01000002});
    EXPECT_DEATH(
        {
            packets().replace(core(), 0x80040000, 0x80040000, std::vector<std::uint32_t>{1, 2, 3});
            walk();
        },
        std::format("node 0x80040000 at field {} holds 2 word\\(s\\) and was replaced by 3", fields));
    // Command 0x48 opens a poly-line, whose length is not fixed but ended by the word 0x55555555.
    // A move is refused for such a node even when, as here, the line is complete.
    node(0x80041000, 0xFFFFFF, {0x48000000, vertex(0, 0), vertex(5, 5), 0x55555555});
    EXPECT_DEATH(
        {
            packets().move(core(), 0x80041000, 0x80041000, 8);
            walk(0x80041000);
        },
        std::format("node 0x80041000 at field {} was given a move, but its 4 word\\(s\\) hold a poly-line or a cut "
                    "command",
                    fields));
    // A flat triangle takes four words and this node holds three, so the command is cut short and
    // the move is refused just as for the poly-line.
    node(0x80042000, 0xFFFFFF, {flatTriangle(1), vertex(0, 0), vertex(5, 5)});
    EXPECT_DEATH(
        {
            packets().move(core(), 0x80042000, 0x80042000, 8);
            walk(0x80042000);
        },
        "was given a move, but its 3 word\\(s\\) hold a poly-line or a cut command");
    // Nothing links to 0x80049000, so edits for it can only be found unused once the walk has
    // ended. The count of 2 includes the packet inserted after the node as well as the one before
    // it.
    EXPECT_DEATH(
        {
            packets().insertBefore(core(), 0x80040000, 0x80049000, std::vector<std::uint32_t>{1});
            packets().insertAfter(core(), 0x80040000, 0x80049000, std::vector<std::uint32_t>{2}, {}, 0);
            walk();
        },
        std::format("the walk from 0x80040000 at field {} never entered node 0x80049000: 2 packet\\(s\\) inserted "
                    "before nodes off its chain",
                    fields));
    EXPECT_DEATH(
        {
            core().otBuckets.assign(0x80040000, 1);
            (void)core().otBuckets.bucketOf(0x80040000);
        },
        "an assigned bucket was asked for outside a walk");
}

// A producer inside a walk (here: a GPU word that makes the device's owner insert) is refused.
TEST_F(WalkDeathTest, AnEditMadeInsideAWalkIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The batch, table and bucket calls are not overridden here, so GpuPort's own versions run.
    // The edit is made from within writeGp0, while the walk that sent the word is still under way.
    class InsertingGpu final : public psx::GpuPort {
    public:
        explicit InsertingGpu(psx::Core& core) : core_(core) {}
        void writeGp0(std::uint32_t, const Gp0Origin&) override {
            core_.hostPackets.move(core_, 0x80040000, 0x80040010, -2);
        }
        void writeGp1(std::uint32_t, std::uint64_t) override {}
        std::uint32_t readGpuRead() override { return 0; }
        std::uint32_t readGpuStat(std::uint64_t) override { return 0; }
        void noteRecordStartLine(std::uint64_t) override {}
        psx::DisplayInfo displayInfo() const override { return {}; }

    private:
        psx::Core& core_;
    };
    // The node needs at least one word: with none, nothing would be sent and the edit in writeGp0
    // would never be tried.
    node(0x80040000, 0xFFFFFF, {0x01000001});
    InsertingGpu inserting(core());
    // The message shows every list empty, 0 held of each limit, so the edit is refused for being
    // made inside a walk and not for lack of room.
    EXPECT_DEATH(psx::gpu::walkOrderingTable(core(), inserting, 0x80040000, services),
                 "move by -2 of node 0x80040010 of table 0x80040000 refused at field [0-9]+: 0 of 32768 packets, 0 "
                 "of 32768 replacements, 0 of 294912 words and 0 of 8192 moves held, inside a walk");
}

}  // namespace
