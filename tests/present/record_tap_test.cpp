// The record tap behind a real GPU device: GP0 and GP1 words go to the device, and the record
// that the tap builds is held against what the words mean.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "tests/machine/log_capture.hpp"
#include "tests/present/tap_rig.hpp"

namespace {

using namespace present_test;
using psx::Gp0Companion;
using psx::Gp0Origin;
using psx::present::BucketRef;
using psx::present::FrameRecord;
using psx::present::RecordBackdrop;
using psx::present::RecordCopy;
using psx::present::RecordEntry;
using psx::present::RecordFill;
using psx::present::RecordPrimitive;
using psx::present::RecordTap;
using psx::present::RecordUpload;
using psx::present::RecordVertex;

constexpr std::uint32_t offsetWord(int x, int y) {
    return 0xE5000000 | (static_cast<std::uint32_t>(x) & 0x7FF) | (static_cast<std::uint32_t>(y) & 0x7FF) << 11;
}
// A texpage halfword: page (x / 64, y / 256), texture depth.
constexpr std::uint32_t texpage(int pageX, int pageY, int depth) {
    return static_cast<std::uint32_t>(pageX / 64 | (pageY / 256) << 4 | depth << 7);
}
constexpr std::uint32_t clutAt(int x, int y) { return static_cast<std::uint32_t>(y << 6 | x / 16); }

Gp0Origin from(std::uint32_t address, std::uint32_t node = 0, std::uint32_t owner = 0) {
    return Gp0Origin{.guestAddress = address, .nodeAddress = node, .writerId = owner, .companion = {}};
}
Gp0Origin withCompanion(float x, float y, std::uint32_t pc, float depth = 0) {
    Gp0Origin origin;
    origin.companion = Gp0Companion{.x = x, .y = y, .depth = depth, .writerPc = pc, .present = true};
    return origin;
}

// A CLUT of 256 distinct entries at (512, 300), loaded and handed over so the record starts empty.
void loadClut(TapRig& rig) {
    std::vector<std::uint16_t> clut(256);
    for (std::size_t i = 0; i < clut.size(); ++i) clut[i] = static_cast<std::uint16_t>(0x1000 + i);
    rig.device.loadImage(512, 300, 256, 1, clut, 0);
    rig.take();
}

std::vector<std::uint16_t> vramRow(TapRig& rig, int x, int y, int n) {
    const auto vram = rig.device.vram();
    const auto* first = vram.data() + y * 1024 + x;
    return {first, first + n};
}

TEST(RecordTap, FlatTexturedQuadIsOnePolygonOfFourVerticesWithItsClut) {
    TapRig rig;
    loadClut(rig);
    rig.gp0({offsetWord(5, -3)});
    const std::uint32_t page = texpage(320, 256, 0), clut = clutAt(512, 300);
    const std::vector<std::uint32_t> first = {command(0x2C, 0x40, 0x50, 0x60), position(0, 0),   texel(1, 2, clut),
                                              position(20, 0),                 texel(3, 4, page), position(0, 20),
                                              texel(5, 6)};
    rig.gp0(first, from(0x80012344, 0x80012340, 9));
    EXPECT_EQ(rig.tap().phase(), RecordTap::Phase::QuadVertex);
    rig.gp0({position(20, 20), texel(7, 8)}, from(0x80012360, 0x80012340, 9));
    EXPECT_EQ(rig.tap().phase(), RecordTap::Phase::Command);

    ASSERT_EQ(rig.entries(), 1u);
    const RecordPrimitive& p = rig.primitive(0);
    EXPECT_EQ(p.shape, psx::present::kShapePolygon);
    EXPECT_EQ(p.vertexCount, 4u);
    EXPECT_TRUE(p.textured);
    EXPECT_TRUE(p.modulated);
    EXPECT_FALSE(p.gouraud);
    EXPECT_FALSE(p.semiTransparent);
    const int at[4][2] = {{0, 0}, {20, 0}, {0, 20}, {20, 20}};
    for (int k = 0; k < 4; ++k) {
        const RecordVertex& v = p.vertices[k];
        EXPECT_EQ(v.x, at[k][0] + 5) << "vertex " << k;
        EXPECT_EQ(v.y, at[k][1] - 3) << "vertex " << k;
        EXPECT_EQ(v.u, 1 + 2 * k) << "vertex " << k;
        EXPECT_EQ(v.v, 2 + 2 * k) << "vertex " << k;
        EXPECT_EQ((std::array<int, 3>{v.r, v.g, v.b}), (std::array<int, 3>{0x40, 0x50, 0x60})) << "vertex " << k;
    }
    EXPECT_EQ(p.clutAttribute, clut);
    EXPECT_EQ(p.drawState.pageX, 320);
    EXPECT_EQ(p.drawState.pageY, 256);
    EXPECT_EQ(p.drawState.texDepth, 0);
    EXPECT_EQ(p.drawState.offsetX, 5);
    EXPECT_EQ(p.drawState.areaX1, 1023);
    EXPECT_EQ(p.wordAddress, 0x80012344u);
    EXPECT_EQ(p.nodeAddress, 0x80012340u);
    EXPECT_EQ(p.owner, 9u);
    EXPECT_EQ(p.command, 0x2C);
    EXPECT_FALSE(p.bucket.has_value());
    const auto recorded = rig.record().clutOf(p);
    EXPECT_EQ(std::vector<std::uint16_t>(recorded.begin(), recorded.end()), vramRow(rig, 512, 300, 16));
    EXPECT_TRUE(rig.record().complete);
}

// A Gouraud quad's fourth vertex takes its own colour word; its position word's companion gives
// its sub-pixel offsets and depth.
TEST(RecordTap, GouraudTexturedQuadTakesEveryVertexsOwnColour) {
    TapRig rig;
    loadClut(rig);
    rig.gp0({0xE1000000 | texpage(320, 0, 1)});
    rig.gp0({command(0x3C, 10, 0, 0), position(0, 0), texel(0, 0, clutAt(512, 300)), colour(20, 0, 0), position(16, 0),
             texel(16, 0, texpage(320, 0, 1)), colour(30, 0, 0), position(0, 16), texel(0, 16)});
    rig.gp0({colour(40, 0, 0)});
    rig.gp0({position(16, 16)}, withCompanion(16.75f, 15.5f, 0x80001000, 3.0f));
    rig.gp0({texel(16, 16)});
    ASSERT_EQ(rig.entries(), 1u);
    const RecordPrimitive& p = rig.primitive(0);
    EXPECT_EQ(p.vertexCount, 4u);
    EXPECT_TRUE(p.gouraud);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p.vertices[k].r, 10 * (k + 1)) << "vertex " << k;
    EXPECT_EQ(p.vertices[3].x, 16);
    EXPECT_EQ(p.vertices[3].u, 16);
    EXPECT_EQ(p.vertices[3].v, 16);
    EXPECT_EQ(p.vertices[3].subX, 0.75f);
    EXPECT_EQ(p.vertices[3].subY, -0.5f);
    EXPECT_EQ(p.vertices[3].depth, 3.0f);
    EXPECT_EQ(p.drawState.texDepth, 1);
    EXPECT_EQ(rig.record().clutOf(p).size(), 256u);
    EXPECT_TRUE(rig.device.recordHasContent());
}

// The writer pc of a primitive is its vertex words' common one; one word from another writer,
// or without a companion where the others have one, leaves it unknown.
TEST(RecordTap, WriterPcIsTheVertexWordsCommonOne) {
    struct Case {
        const char* what;
        std::uint32_t pcs[4];  // per vertex word, 0: no companion
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"all four agree", {0x800A0000, 0x800A0000, 0x800A0000, 0x800A0000}, 0x800A0000},
        {"the fourth differs", {0x800A0000, 0x800A0000, 0x800A0000, 0x800B0000}, 0},
        {"the fourth has none", {0x800A0000, 0x800A0000, 0x800A0000, 0}, 0},
        {"the second differs", {0x800A0000, 0x800B0000, 0x800A0000, 0x800A0000}, 0},
        {"none has one", {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        TapRig rig;
        rig.gp0({command(0x28, 1, 2, 3)});
        const int xy[4][2] = {{10, 10}, {30, 10}, {10, 30}, {30, 30}};
        for (int k = 0; k < 4; ++k) {
            const Gp0Origin origin = c.pcs[k] != 0 ? withCompanion(static_cast<float>(xy[k][0]) + 0.25f,
                                                                   static_cast<float>(xy[k][1]) - 0.5f, c.pcs[k], 7.0f)
                                                   : Gp0Origin{};
            rig.gp0({position(xy[k][0], xy[k][1])}, origin);
        }
        ASSERT_EQ(rig.entries(), 1u) << c.what;
        const RecordPrimitive& p = rig.primitive(0);
        EXPECT_EQ(p.vertexCount, 4u) << c.what;
        EXPECT_EQ(p.writerPc, c.expected) << c.what;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(p.vertices[k].subX, c.pcs[k] != 0 ? 0.25f : 0.0f) << c.what << " vertex " << k;
            EXPECT_EQ(p.vertices[k].subY, c.pcs[k] != 0 ? -0.5f : 0.0f) << c.what << " vertex " << k;
            EXPECT_EQ(p.vertices[k].depth, c.pcs[k] != 0 ? 7.0f : 0.0f) << c.what << " vertex " << k;
        }
    }
}

// A vertex word without a companion takes none, even where the command before had one in the
// same place.
TEST(RecordTap, AWordWithoutCompanionKeepsNoneOfTheCommandBefore) {
    TapRig rig;
    const int xy[3][2] = {{10, 10}, {30, 10}, {10, 30}};
    for (const bool companions : {true, false}) {
        rig.gp0({command(0x20, 1, 2, 3)});
        for (const auto& [x, y] : xy)
            rig.gp0({position(x, y)}, companions ? withCompanion(static_cast<float>(x) + 0.25f,
                                                                 static_cast<float>(y) - 0.5f, 0x800A0000, 7.0f)
                                                 : Gp0Origin{});
    }
    ASSERT_EQ(rig.entries(), 2u);
    EXPECT_EQ(rig.primitive(0).writerPc, 0x800A0000u);
    const RecordPrimitive& p = rig.primitive(1);
    EXPECT_EQ(p.writerPc, 0u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(p.vertices[k].subX, 0.0f) << "vertex " << k;
        EXPECT_EQ(p.vertices[k].subY, 0.0f) << "vertex " << k;
        EXPECT_EQ(p.vertices[k].depth, 0.0f) << "vertex " << k;
    }
}

TEST(RecordTap, FillsCopiesLinesAndRectanglesAreRecordedAsTheWordsSay) {
    TapRig rig;
    rig.gp0({offsetWord(10, 4), 0xE6000001});
    rig.gp0({command(0x02, 0xF8, 0x08, 0x80), position(0x123, 0x45), 0x00200011});  // fill
    rig.gp0({0x80000000, position(1, 2), position(100, 200), 0x00000000});           // copy of all VRAM
    rig.gp0({command(0x40, 9, 8, 7), position(1, 1), position(50, 40)});             // flat line
    rig.gp0({command(0x62, 1, 2, 3), position(1020, 500), 0x00060005});              // semi-transparent sprite
    ASSERT_EQ(rig.entries(), 4u);

    EXPECT_EQ(rig.entry<RecordFill>(0), (RecordFill{.x = 0x120, .y = 0x45, .width = 0x20, .height = 0x20,
                                                    .color = static_cast<std::uint16_t>(0x1F | 1 << 5 | 0x10 << 10),
                                                    .skipField = -1}));
    const RecordCopy& copy = rig.entry<RecordCopy>(1);
    EXPECT_EQ((std::array<int, 6>{copy.srcX, copy.srcY, copy.dstX, copy.dstY, copy.width, copy.height}),
              (std::array<int, 6>{1, 2, 100, 200, 1024, 512}));
    EXPECT_TRUE(copy.maskSet);
    EXPECT_FALSE(copy.maskCheck);
    EXPECT_FALSE(copy.bucket.has_value());

    const RecordPrimitive& line = rig.primitive(2);
    EXPECT_EQ(line.shape, psx::present::kShapeLine);
    EXPECT_EQ(line.vertexCount, 2u);
    EXPECT_EQ((std::array<int, 4>{line.vertices[0].x, line.vertices[0].y, line.vertices[1].x, line.vertices[1].y}),
              (std::array<int, 4>{11, 5, 60, 44}));
    EXPECT_EQ(line.vertices[1].r, 9);
    EXPECT_EQ(line.drawState.offsetX, 10);
    EXPECT_TRUE(line.drawState.maskSet);

    const RecordPrimitive& sprite = rig.primitive(3);
    EXPECT_EQ(sprite.shape, psx::present::kShapeRectangle);
    EXPECT_TRUE(sprite.semiTransparent);
    EXPECT_EQ(sprite.vertices[0].x, -1018) << "a rectangle's position wraps to 11 bits after the offset";
    EXPECT_EQ(sprite.vertices[0].y, 504);
    EXPECT_EQ(sprite.width, 5u);
    EXPECT_EQ(sprite.height, 6u);
    EXPECT_EQ(sprite.command, 0x62);
    EXPECT_TRUE(rig.record().complete);
}

// A copy's words carry the precise values of a scaled copy; the tap hands them to the entry.
TEST(RecordTap, CopyTakesTheCompanionsOfItsWords) {
    TapRig rig;
    rig.gp0({0x80000000});
    rig.gp0({position(10, 20)}, withCompanion(10.25f, 20.5f, 0));
    rig.gp0({position(30, 40)});
    rig.gp0({0x00080008}, withCompanion(8.5f, 9.0f, 0));
    ASSERT_EQ(rig.entries(), 1u);
    const RecordCopy& copy = rig.entry<RecordCopy>(0);
    EXPECT_EQ(copy.srcSub, (psx::present::SubPixel{0.25f, 0.5f}));
    EXPECT_EQ(copy.dstSub, (psx::present::SubPixel{}));
    EXPECT_EQ(copy.sizeSub, (psx::present::SubPixel{0.5f, 0.0f})) << "a difference of 1 is not a fraction";
}

TEST(RecordTap, GouraudPolylineEndsOnlyWhereAColourWordIsDue) {
    TapRig rig;
    const std::uint32_t terminator = 0x55555555;
    rig.gp0({command(0x58, 10, 0, 0), position(0, 0), colour(20, 0, 0), position(10, 0)});  // first segment
    EXPECT_EQ(rig.tap().phase(), RecordTap::Phase::PolylineVertex);
    // A terminator in the position word's place is a position.
    rig.gp0({colour(30, 0, 0), terminator});
    EXPECT_EQ(rig.tap().phase(), RecordTap::Phase::PolylineVertex);
    rig.gp0({terminator});
    EXPECT_EQ(rig.tap().phase(), RecordTap::Phase::Command);
    rig.gp0({command(0x02, 0, 0, 0), 0, 0x00010010});  // the next command is followed from its first word

    ASSERT_EQ(rig.entries(), 3u);
    EXPECT_TRUE(rig.tap().inStep());
    EXPECT_TRUE(rig.record().complete);
    const RecordPrimitive& second = rig.primitive(1);
    EXPECT_EQ(second.gouraud, true);
    EXPECT_EQ(second.vertices[0].x, 10);
    EXPECT_EQ(second.vertices[0].r, 20);
    EXPECT_EQ(second.vertices[1].x, psx::gpu::signExtend11(terminator));
    EXPECT_EQ(second.vertices[1].y, psx::gpu::signExtend11(terminator >> 16));
    EXPECT_EQ(second.vertices[1].r, 30);
    EXPECT_EQ(second.command, 0x58);
    EXPECT_NO_THROW(rig.entry<RecordFill>(2));
}

// Segments after the first join two vertex words: their writer pc is known only when both ends
// name the same writer; the first segment takes the pc of whichever of its words have one.
TEST(RecordTap, PolylineSegmentsTakeTheWriterPcOfBothEnds) {
    TapRig rig;
    const std::uint32_t pc = 0x80044000;
    rig.gp0({command(0x48, 1, 1, 1)}, from(0x80030000, 0x8002FFF0, 4));
    rig.gp0({position(0, 0)});
    rig.gp0({position(10, 0)}, withCompanion(10, 0, pc));          // first segment: one word with pc
    rig.gp0({position(20, 0)});                                    // second: one end without
    rig.gp0({position(30, 0)}, withCompanion(30, 0, pc));          // third: one end without
    rig.gp0({position(40, 0)}, withCompanion(40, 0, pc));          // fourth: both ends
    rig.gp0({position(50, 0)}, withCompanion(50, 0, pc + 4));      // fifth: ends differ
    rig.gp0({0x50005000});
    ASSERT_EQ(rig.entries(), 5u);
    const std::uint32_t expected[] = {pc, 0, 0, pc, 0};
    for (std::size_t i = 0; i < 5; ++i) {
        const RecordPrimitive& segment = rig.primitive(i);
        EXPECT_EQ(segment.writerPc, expected[i]) << "segment " << i;
        EXPECT_EQ(segment.vertices[0].x, static_cast<int>(10 * i)) << "segment " << i;
        EXPECT_EQ(segment.vertices[1].x, static_cast<int>(10 * i + 10)) << "segment " << i;
        EXPECT_EQ(segment.wordAddress, 0x80030000u) << "every segment names the poly-line's first word";
        EXPECT_EQ(segment.nodeAddress, 0x8002FFF0u);
        EXPECT_EQ(segment.owner, 4u);
    }
}

// A flat poly-line vertex without a companion keeps the previous vertex's depth; a Gouraud one
// starts at 0.
TEST(RecordTap, PolylineVertexWithoutCompanionTakesItsDepthByShading) {
    for (const bool gouraud : {false, true}) {
        TapRig rig;
        rig.gp0({command(gouraud ? 0x58 : 0x48, 1, 1, 1), position(0, 0)});
        if (gouraud) rig.gp0({colour(2, 2, 2)});
        rig.gp0({position(10, 0)}, withCompanion(10, 0, 0x80001000, 12.5f));
        if (gouraud) rig.gp0({colour(3, 3, 3)});
        rig.gp0({position(20, 0), 0x50005000});
        ASSERT_EQ(rig.entries(), 2u);
        EXPECT_EQ(rig.primitive(1).vertices[0].depth, 12.5f);
        EXPECT_EQ(rig.primitive(1).vertices[1].depth, gouraud ? 0.0f : 12.5f) << (gouraud ? "gouraud" : "flat");
    }
}

TEST(RecordTap, UploadOfThreeByOneTakesTwoWordsAndIgnoresTheLastHighHalf) {
    TapRig rig;
    rig.gp0({0xE6000002});
    rig.gp0({0xA0000000, position(1000, 2), 0x00010003}, from(0x80050000));
    EXPECT_EQ(rig.tap().phase(), RecordTap::Phase::UploadPixels);
    rig.gp0({0x22221111, 0x99993333});
    EXPECT_EQ(rig.tap().phase(), RecordTap::Phase::Command);
    ASSERT_EQ(rig.entries(), 1u);
    EXPECT_EQ(rig.entry<RecordUpload>(0), (RecordUpload{.x = 1000, .y = 2, .width = 3, .height = 1, .maskSet = false,
                                                        .maskCheck = true, .poolOffset = 0,
                                                        .sourceAddress = 0x80050000}));
    EXPECT_EQ(rig.record().uploadPool, (std::vector<std::uint16_t>{0x1111, 0x2222, 0x3333}));
    EXPECT_TRUE(rig.tap().inStep());
}

TEST(RecordTap, CommandResetDuringAnUploadCostsTheRecordOnlyOncePixelsArrived) {
    for (const bool pixelsArrived : {false, true}) {
        TapRig rig;
        rig.gp0({0xA0000000, position(0, 0), 0x00020002});
        if (pixelsArrived) rig.gp0({0x11112222});
        rig.gp1(0x01000000);
        EXPECT_EQ(rig.record().complete, !pixelsArrived) << pixelsArrived;
        EXPECT_EQ(rig.tap().phase(), RecordTap::Phase::Command);
        EXPECT_TRUE(rig.tap().inStep());
        rig.gp0({command(0x02, 0, 0, 0), 0, 0x00010010});
        EXPECT_EQ(rig.entries(), pixelsArrived ? 0u : 1u);
        EXPECT_TRUE(rig.take().complete == !pixelsArrived);
        EXPECT_TRUE(rig.record().complete) << "the next record starts whole";
    }
}

// A record handed over while the device waits for the quad's fourth vertex cannot hold that
// quad; the next one starts incomplete, and so does one that takes an upload's first pixels
// from the record before it.
TEST(RecordTap, TakeRecordBetweenTheHalvesOfACommand) {
    {
        TapRig rig;
        rig.gp0({command(0x28, 1, 2, 3), position(0, 0), position(8, 0), position(0, 8)});
        const FrameRecord handed = rig.take();
        EXPECT_TRUE(handed.complete);
        EXPECT_EQ(handed.entries.size(), 1u);
        EXPECT_FALSE(rig.record().complete) << "the record begins between the halves of a quad";
        rig.gp0({position(8, 8)});
        EXPECT_TRUE(rig.tap().inStep());
        EXPECT_TRUE(rig.take().entries.empty());
        EXPECT_TRUE(rig.record().complete);
    }
    {
        TapRig rig;
        rig.gp0({0xA0000000, position(0, 0), 0x00010004, 0x11112222});
        const FrameRecord handed = rig.take();
        EXPECT_FALSE(handed.complete) << "the upload began in the handed frame";
        EXPECT_TRUE(rig.record().complete);
        rig.gp0({0x33334444});
        ASSERT_EQ(rig.entries(), 1u);
        EXPECT_EQ(rig.record().uploadPool, (std::vector<std::uint16_t>{0x2222, 0x1111, 0x4444, 0x3333}));
    }
}

TEST(RecordTap, RecordsAreNumberedAndHandedOverBySwap) {
    TapRig rig;
    EXPECT_EQ(rig.record().sequence, 1u);
    rig.device.noteRecordStartLine(40);
    rig.device.noteRecordStartLine(41);
    rig.gp0({command(0x02, 0, 0, 0), 0, 0x00010010});
    FrameRecord slot;
    slot.restart(77, true);
    slot.entries.reserve(64);
    const RecordEntry* slotMemory = slot.entries.data();
    rig.device.takeRecord(slot);
    EXPECT_EQ(slot.sequence, 1u);
    EXPECT_EQ(slot.startField, 40u);
    EXPECT_EQ(slot.entries.size(), 1u);
    EXPECT_EQ(rig.record().sequence, 2u);
    EXPECT_EQ(rig.record().entries.data(), slotMemory) << "the slot's old record, emptied, is the next one";
    EXPECT_FALSE(rig.record().startField.has_value());
    EXPECT_FALSE(rig.device.recordHasContent());
    rig.take();
    EXPECT_EQ(rig.record().sequence, 3u);
    EXPECT_EQ(rig.tap().nextSequence(), 4u);
}

TEST(RecordTap, PrimitivesOfOneClutShareItsCopyUntilTheRecordIsHandedOver) {
    TapRig rig;
    loadClut(rig);
    const std::uint32_t sprite8[] = {command(0x65, 0x80, 0x80, 0x80), position(0, 0), texel(0, 0, clutAt(512, 300)),
                                     0x00040004};
    rig.gp0({0xE1000000 | texpage(640, 0, 1)});
    rig.gp0(sprite8);
    rig.gp0(sprite8);
    ASSERT_EQ(rig.entries(), 2u);
    EXPECT_EQ(rig.primitive(0).clutIndex, 0);
    EXPECT_EQ(rig.primitive(1).clutIndex, 0);
    EXPECT_EQ(rig.record().clutPool, vramRow(rig, 512, 300, 256));
    rig.take();
    rig.gp0(sprite8);
    EXPECT_EQ(rig.primitive(0).clutIndex, 0);
    EXPECT_EQ(rig.record().clutPool.size(), 256u) << "the next record copies the CLUT afresh";

    // A 4-bit sprite of the same CLUT draws from the 8-bit copy in the device's cache.
    rig.gp0({0xE1000000 | texpage(640, 0, 0)});
    rig.gp0(sprite8);
    ASSERT_EQ(rig.entries(), 2u);
    EXPECT_EQ(rig.primitive(1).clutIndex, 256);
    EXPECT_EQ(std::vector<std::uint16_t>(rig.record().clutPool.begin() + 256, rig.record().clutPool.end()),
              vramRow(rig, 512, 300, 16));

    // GP0 0x01 forgets the copy.
    rig.gp0({0x01000000});
    rig.gp0(sprite8);
    EXPECT_EQ(rig.primitive(2).clutIndex, 256 + 16);
}

TEST(RecordTap, SetBucketRecordsSlotStartsAndTableExits) {
    TapRig rig;
    const BucketRef a3{.table = 1, .slot = 3}, a4{.table = 1, .slot = 4}, b0{.table = 2, .slot = 0};
    rig.gp0({offsetWord(7, 0)});
    rig.device.setAssignedBucket(nullptr, false);
    EXPECT_TRUE(rig.record().slotStarts.empty());
    rig.device.setAssignedBucket(&a3, true);
    rig.gp0({command(0x02, 0, 0, 0), 0, 0x00010010});
    rig.gp0({0x80000000, 0, 0, 0x00010001});
    rig.device.setAssignedBucket(&a3, false);  // the same slot again: nothing
    rig.device.setAssignedBucket(&a4, false);  // another slot of the table: a slot start only
    rig.gp0({command(0x60, 0, 0, 0), position(0, 0), 0x00010001});
    rig.device.setAssignedBucket(&b0, true);  // another table: an exit and a start
    rig.device.setAssignedBucket(nullptr, false);  // none: an exit

    const FrameRecord& r = rig.record();
    ASSERT_EQ(r.slotStarts.size(), 3u);
    EXPECT_EQ(r.slotStarts[0].bucket, a3);
    EXPECT_EQ(r.slotStarts[0].entryIndex, 0u);
    EXPECT_TRUE(r.slotStarts[0].counted);
    EXPECT_EQ(r.slotStarts[0].drawState.offsetX, 7);
    EXPECT_EQ(r.slotStarts[1].bucket, a4);
    EXPECT_EQ(r.slotStarts[1].entryIndex, 2u);
    EXPECT_FALSE(r.slotStarts[1].counted);
    EXPECT_EQ(r.slotStarts[2].bucket, b0);
    EXPECT_EQ(r.slotStarts[2].entryIndex, 3u);
    ASSERT_EQ(r.tableExits.size(), 2u);
    EXPECT_EQ(r.tableExits[0].table, 1);
    EXPECT_EQ(r.tableExits[0].entryIndex, 3u);
    EXPECT_EQ(r.tableExits[1].table, 2);
    EXPECT_EQ(rig.entry<RecordCopy>(1).bucket, a3);
    EXPECT_EQ(rig.primitive(2).bucket, a4);
}

TEST(RecordTap, TableWalksAreChainRunsOfTheRecord) {
    TapRig rig;
    rig.gp0({offsetWord(3, 0)});
    rig.device.openTableWalk(0x80100000);
    rig.gp0({command(0x02, 0, 0, 0), 0, 0x00010010});
    rig.gp0({command(0x02, 0, 0, 0), 0, 0x00010010});
    rig.device.closeTableWalk();
    ASSERT_EQ(rig.record().chainRuns.size(), 1u);
    EXPECT_EQ(rig.record().chainRuns[0].address, 0x80100000u);
    EXPECT_EQ(rig.record().chainRuns[0].first, 0u);
    EXPECT_EQ(rig.record().chainRuns[0].end, 2u);
    EXPECT_EQ(rig.record().chainRuns[0].drawState.offsetX, 3);
    EXPECT_FALSE(rig.record().chainRuns[0].flipX);
    EXPECT_FALSE(rig.record().chainRuns[0].flipY);
}

// A redraw of a walked chain decodes from the state its walk began with, the sprite flips of the
// draw mode included.
TEST(RecordTap, AChainRunKeepsTheTextureFlipsItsWalkBeganWith) {
    TapRig rig;
    for (const std::uint32_t mode : {0xE1001000u, 0xE1002000u, 0xE1003000u}) {
        rig.gp0({mode});
        rig.device.openTableWalk(0x80100000);
        rig.gp0({0xE1000000u});  // cleared inside the walk: the run keeps what it began with
        rig.device.closeTableWalk();
    }
    const auto& runs = rig.record().chainRuns;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_TRUE(runs[0].flipX && !runs[0].flipY);
    EXPECT_TRUE(!runs[1].flipX && runs[1].flipY);
    EXPECT_TRUE(runs[2].flipX && runs[2].flipY);
}

// Entries 0 .. n - 1 of the record filled by title code's appends.
void fillRecord(TapRig& rig, std::size_t n) {
    FrameRecord& record = rig.tap().record();
    record.entries.reserve(psx::present::kMaxRecordEntries);
    for (std::size_t i = 0; i < n; ++i) record.append(RecordEntry{RecordBackdrop{}});
}

TEST(RecordTap, QuadAtTheEntryLimit) {
    const std::uint32_t firstHalf[] = {command(0x28, 1, 2, 3), position(0, 0), position(8, 0), position(0, 8)};
    {
        TapRig rig;
        fillRecord(rig, psx::present::kMaxRecordEntries - 1);
        rig.gp0(firstHalf);
        rig.gp0({position(8, 8)});
        ASSERT_TRUE(rig.record().complete) << "the first half took the last free entry";
        EXPECT_EQ(rig.entries(), psx::present::kMaxRecordEntries);
        EXPECT_EQ(rig.primitive(psx::present::kMaxRecordEntries - 1).vertexCount, 4u);
    }
    {
        TapRig rig;
        fillRecord(rig, psx::present::kMaxRecordEntries);
        std::string log = machine_test::captureLog("", [&] { rig.gp0(firstHalf); });
        EXPECT_NE(log.find("reached 262144 entries"), std::string::npos) << log;
        EXPECT_FALSE(rig.record().complete);
        rig.gp0({position(8, 8)});
        EXPECT_TRUE(rig.tap().inStep()) << "the dropped vertex costs nothing more";
        EXPECT_EQ(rig.entries(), 0u);
    }
}

// The tap loses step on a word during a VRAM-to-CPU transfer. Here the word waits in the
// device's FIFO, so the tap stays out of step until a word leaves the device idle: that word is
// not followed, the next one is the first word of a command.
TEST(RecordTap, OutOfStepTheTapWaitsForTheDeviceToBeIdle) {
    TapRig rig;
    rig.gp0({0xC0000000, position(0, 0), 0x00010002});
    EXPECT_EQ(rig.tap().phase(), RecordTap::Phase::ReadBack);
    rig.gp0({command(0x02, 0, 0, 0)});
    EXPECT_FALSE(rig.tap().inStep());
    EXPECT_FALSE(rig.record().complete);
    rig.device.readGpuRead();
    EXPECT_FALSE(rig.tap().inStep()) << "the fill's first word still waits in the FIFO";
    rig.gp0({position(0, 0)});
    EXPECT_FALSE(rig.tap().inStep());
    rig.gp0({0x00010010});
    EXPECT_TRUE(rig.tap().inStep()) << "the fill ran and the device is idle";

    rig.take();
    EXPECT_TRUE(rig.record().complete);
    rig.gp0({command(0x02, 0xFF, 0, 0), position(32, 1), 0x00010010});
    ASSERT_EQ(rig.entries(), 1u);
    EXPECT_EQ(rig.entry<RecordFill>(0).x, 32);
    EXPECT_EQ(rig.entry<RecordFill>(0).y, 1);
}

// A word the device's full FIFO drops costs the record; the tap comes back at once when the
// device is idle after it.
TEST(RecordTap, ADroppedWordCostsTheRecord) {
    TapRig rig;
    rig.gp0({0xC0000000, position(0, 0), 0x00010002});
    rig.gp1(0x01000000);  // the read-back ends; the tap is in step with the idle device
    ASSERT_TRUE(rig.record().complete);
    rig.gp0({0xC0000000, position(0, 0), 0x00010002});
    rig.gp0({0xE3000000});  // during the read-back: the record goes
    EXPECT_FALSE(rig.record().complete);
    rig.gp1(0x01000000);
    EXPECT_TRUE(rig.tap().inStep());
    EXPECT_TRUE(rig.take().complete == false);
    EXPECT_TRUE(rig.record().complete);
}

// GP1 0x01 runs the device's timing up to the write, which may show the next interlaced field;
// the tap takes the shown field from it as from every other GP1 access.
TEST(RecordTap, CommandResetTakesTheShownFieldOfTheDevice) {
    TapRig rig;
    rig.gp1(0x08000024);  // 480-line interlace
    const std::int32_t before = rig.device.drawState().skipField;
    std::uint64_t time = 0;
    while (rig.device.drawState().skipField == before && time < 10'000'000) {
        time += 50'000;
        rig.gp1(0x01000000, time);
    }
    ASSERT_NE(rig.device.drawState().skipField, before) << "the shown field changed";
    rig.gp0({command(0x02, 0, 0, 0), 0, 0x00010010});
    ASSERT_EQ(rig.entries(), 1u);
    EXPECT_EQ(rig.entry<RecordFill>(0).skipField, rig.device.drawState().skipField);
}

// Tools and benchmarks run the device on without any GP1 access or status read; the next GP0
// word finds the shown field moved on.
TEST(RecordTap, TheShownFieldMovedByRunningTheDeviceReachesTheNextCommand) {
    TapRig rig;
    rig.gp1(0x08000024);  // 480-line interlace
    const std::int32_t before = rig.device.drawState().skipField;
    std::uint64_t time = 0;
    while (rig.device.drawState().skipField == before && time < 10'000'000) {
        time += 50'000;
        rig.device.runUntil(time);
    }
    ASSERT_NE(rig.device.drawState().skipField, before) << "the shown field changed";
    rig.gp0({command(0x02, 0, 0, 0), 0, 0x00010010});
    EXPECT_TRUE(rig.tap().inStep());
    ASSERT_EQ(rig.entries(), 1u);
    EXPECT_EQ(rig.entry<RecordFill>(0).skipField, rig.device.drawState().skipField);
}

TEST(RecordTap, GpuResetLeavesTheDefaultShadow) {
    TapRig rig;
    rig.gp0({offsetWord(9, 9), 0xE1000000 | texpage(128, 256, 1) | 0x3000, 0xE6000003});
    rig.gp1(0x00000000);
    EXPECT_EQ(rig.tap().shadow(), psx::present::DrawState{});
    EXPECT_EQ(rig.tap().shadowFlags(), psx::present::DrawFlags{});
    rig.gp0({0xE3000000 | 4});
    EXPECT_EQ(rig.tap().shadow().areaX0, 4);
}

// The device holds another draw state than the words gave it: the process stops with one line.
void drawStateBehindTheTapsBack() {
    TapRig rig;
    psx::gpu::processState().OffsX = 5;
    rig.gp0({0xE3000000 | 2});
}

// The device cached another CLUT than the primitive names. No device does that when it decodes
// the same words, so the tap alone is fed the snapshots a device would give, but for the tag.
void clutBehindTheTapsBack() {
    RecordTap tap;
    const std::vector<std::uint16_t> cache(256), vram(0x80000);
    const auto snapshot = [&](std::int32_t fifoWords, std::int32_t commandsRun) {
        psx::gpu::DeviceSnapshot s;
        s.fifoWords = fifoWords;
        s.commandsRun = commandsRun;
        s.drawState.texDepth = 1;
        s.clutTag = 0x1234;  // the 4-bit tag where the sprite reads 8-bit texels
        s.clutCache = cache;
        s.vram = vram;
        return s;
    };
    tap.onGp0(0xE1000000 | texpage(0, 0, 1), {}, snapshot(0, 1));
    const std::uint32_t sprite[] = {command(0x65, 0x80, 0x80, 0x80), position(0, 0), texel(0, 0, 0x1234), 0x00010001};
    for (std::int32_t i = 0; i < 3; ++i) tap.onGp0(sprite[i], {}, snapshot(i + 1, 0));
    tap.onGp0(sprite[3], {}, snapshot(0, 1));
}

TEST(RecordTapDeathTest, BrokenInvariantsStopWithOneLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(drawStateBehindTheTapsBack(),
                 "\\[record-tap:error\\] draw state after GP0 0xE3000002 decodes as \\[area \\(2,0\\)-\\(1023,511\\) "
                 "offset \\(0,0\\) .*\\] but the device holds \\[area \\(2,0\\)-\\(1023,511\\) offset \\(5,0\\) .*\\]\n");
    EXPECT_DEATH(clutBehindTheTapsBack(),
                 "\\[record-tap:error\\] CLUT 0x1234 at texture mode 1 decoded but the device cached 0x00001234\n");
}

// Random command streams of every kind: the tap's decoding keeps step with the device's from the
// first word to the last, and every drawing command is one entry.
class RandomStream {
public:
    explicit RandomStream(std::uint32_t seed) : random_(seed) {}

    std::size_t uploads = 0;  // CPU-to-VRAM transfers sent

    std::uint32_t any(std::uint32_t bound) { return static_cast<std::uint32_t>(random_() % bound); }
    std::uint32_t vertex() { return position(static_cast<int>(any(700)) - 150, static_cast<int>(any(600)) - 150); }

    // Appends one command to words; answers how many entries it makes.
    std::size_t command(std::vector<std::uint32_t>& words) {
        const std::uint32_t kind = any(12);
        const std::uint32_t rgb = any(0x1000000);
        switch (kind) {
            case 0: words.push_back(0xE1000000 | any(1u << 14)); return 0;
            case 1: words.push_back((0xE2 + any(5)) << 24 | any(1u << 22)); return 0;
            case 2: {  // polygon
                const std::uint32_t op = 0x20 + any(32);
                const bool textured = (op & 4) != 0, gouraud = (op & 0x10) != 0;
                const int n = (op & 8) != 0 ? 4 : 3;
                for (int k = 0; k < n; ++k) {
                    if (k == 0) words.push_back(op << 24 | rgb);
                    else if (gouraud) words.push_back(any(0x1000000));
                    words.push_back(vertex());
                    if (textured) words.push_back(any(1u << 16) | (k == 0 ? any(0x8000) : k == 1 ? any(0x1000) : 0) << 16);
                }
                return 1;
            }
            case 3: {  // line or poly-line
                const std::uint32_t op = 0x40 + any(32);
                const bool gouraud = (op & 0x10) != 0;
                const std::uint32_t n = (op & 8) != 0 ? 2 + any(4) : 2;
                for (std::uint32_t k = 0; k < n; ++k) {
                    if (k == 0) words.push_back(op << 24 | rgb);
                    else if (gouraud) words.push_back(any(0x1000000));
                    words.push_back(vertex());
                }
                if ((op & 8) != 0) words.push_back(0x55555555);
                return n - 1;
            }
            case 4: case 5: {  // rectangle
                const std::uint32_t op = 0x60 + any(32);
                words.push_back(op << 24 | rgb);
                words.push_back(vertex());
                if ((op & 4) != 0) words.push_back(any(1u << 16) | any(0x8000) << 16);
                if ((op & 0x18) == 0) words.push_back((any(40) << 16) | any(40));
                return 1;
            }
            case 6: words.insert(words.end(), {0x02000000 | rgb, vertex(), (any(64) << 16) | any(64)}); return 1;
            case 7: words.insert(words.end(), {0x80000000, vertex(), vertex(), (any(16) + 1) << 16 | (any(16) + 1)}); return 1;
            case 8: {  // CPU to VRAM
                const std::uint32_t w = any(6) + 1, h = any(6) + 1;
                words.insert(words.end(), {0xA0000000, vertex(), h << 16 | w});
                for (std::uint32_t i = 0; i < (w * h + 1) / 2; ++i) words.push_back(static_cast<std::uint32_t>(random_()));
                ++uploads;
                return 1;
            }
            case 9: words.push_back(any(2) == 0 ? 0x00000000 : 0x01000000); return 0;
            default: words.push_back(0xE1000000 | any(1u << 14)); return 0;
        }
    }

private:
    std::mt19937 random_;
};

TEST(RecordTap, RandomCommandStreamsKeepStepWithTheDevice) {
    std::size_t captures = 0;
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        TapRig rig;
        RandomStream stream(seed);
        rig.gp1(0x09000000 | (seed & 1));  // texture disable may change in every other stream
        std::size_t expected = 0;
        std::vector<std::uint32_t> words;
        for (int i = 0; i < 300; ++i) {
            words.clear();
            expected += stream.command(words);
            rig.gp0(words);
            ASSERT_TRUE(rig.tap().inStep()) << "seed " << seed << ", command " << i << ": 0x" << std::hex << words[0];
            ASSERT_TRUE(rig.record().complete) << "seed " << seed << ", command " << i << ": 0x" << std::hex << words[0];
        }
        EXPECT_EQ(rig.entries(), expected) << "seed " << seed;
        const auto recordedUploads = std::count_if(rig.record().entries.begin(), rig.record().entries.end(), [](const RecordEntry& e) {
            return e.kind() == psx::present::EntryKind::Upload;
        });
        captures += static_cast<std::size_t>(recordedUploads) - stream.uploads;
        psx::present::DrawState device;
        device.copyFrom(rig.device.drawState());
        EXPECT_EQ(rig.tap().shadow(), device) << "seed " << seed;
    }
    EXPECT_GT(captures, 0u) << "the streams sample what they drew";
}

// A walk hands a node's words to the device at one call, which takes whole commands at once
// where the GPU stands idle. Random streams cut into nodes at random words, with companions on
// some words, GP1 words, read-backs that put the tap out of step, and records handed over
// between the nodes: the records, the tap and the GPU end as they do word by word.
TEST(RecordTap, NodesTakenAtOneCallRecordWhatTheirWordsRecordOneByOne) {
    enum class Kind { Node, Gp1, Reads, Take };
    struct Step {
        Kind kind = Kind::Node;
        std::uint32_t gp1 = 0;
        std::vector<std::uint32_t> words;
        std::vector<Gp0Origin> origins;
    };
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        RandomStream stream(seed);
        std::mt19937 pick(seed * 7919);
        std::vector<std::uint32_t> words;
        for (int i = 0; i < 400; ++i) {
            if (pick() % 40 == 0) words.insert(words.end(), {0xC0000000, stream.vertex(), 2u << 16 | 3});
            stream.command(words);
        }
        std::vector<Step> steps;
        for (std::size_t at = 0; at < words.size();) {
            const std::uint32_t roll = pick() % 30;
            if (roll < 2) {
                const std::uint32_t gp1[] = {0x00000000, 0x01000000, 0x09000001, 0x09000000, 0x08000000};
                steps.push_back(Step{Kind::Gp1, gp1[pick() % std::size(gp1)], {}, {}});
            } else if (roll < 3) {
                steps.push_back(Step{Kind::Reads, 0, {}, {}});
            } else if (roll < 4) {
                steps.push_back(Step{Kind::Take, 0, {}, {}});
            }
            const std::size_t n = std::min<std::size_t>(words.size() - at, 1 + pick() % 12);
            const auto first = words.begin() + static_cast<std::ptrdiff_t>(at);
            Step node{Kind::Node, 0, {first, first + static_cast<std::ptrdiff_t>(n)}, {}};
            for (std::size_t k = 0; k < n; ++k) {
                Gp0Origin origin = pick() % 2 == 0 ? withCompanion(static_cast<float>(pick() % 900) * 0.25f,
                                                                   static_cast<float>(pick() % 700) * 0.5f,
                                                                   0x80010000 + 4 * (pick() % 2), 1.5f)
                                                   : Gp0Origin{};
                origin.guestAddress = 0x80020000 + 4 * static_cast<std::uint32_t>(at + k);
                origin.nodeAddress = 0x80010000 + static_cast<std::uint32_t>(steps.size());
                origin.writerId = pick() % 3;
                node.origins.push_back(origin);
            }
            steps.push_back(std::move(node));
            at += n;
        }
        // Each rig runs the whole of its steps on its own, so the GPU record stays with it.
        const auto run = [&](bool atOneCall) {
            auto rig = std::make_unique<TapRig>();
            std::vector<FrameRecord> records;
            for (const Step& step : steps) {
                if (step.kind == Kind::Gp1) {
                    rig->gp1(step.gp1);
                } else if (step.kind == Kind::Reads) {
                    for (int k = 0; k < 4; ++k) rig->device.readGpuRead();
                } else if (step.kind == Kind::Take) {
                    records.push_back(rig->take());
                } else if (atOneCall) {
                    rig->device.writeGp0Words(step.words, step.origins);
                } else {
                    for (std::size_t k = 0; k < step.words.size(); ++k) rig->device.writeGp0(step.words[k], step.origins[k]);
                }
            }
            records.push_back(rig->take());
            return std::pair(std::move(rig), std::move(records));
        };
        const auto [oneByOne, recordsOneByOne] = run(false);
        const std::vector<std::uint8_t> gpuOneByOne = oneByOne->device.saveState();
        const auto [atOnce, recordsAtOnce] = run(true);
        EXPECT_EQ(atOnce->device.saveState(), gpuOneByOne) << "seed " << seed;
        ASSERT_EQ(recordsAtOnce.size(), recordsOneByOne.size());
        for (std::size_t r = 0; r < recordsAtOnce.size(); ++r)
            ASSERT_TRUE(recordsAtOnce[r] == recordsOneByOne[r]) << "seed " << seed << ", record " << r;
        EXPECT_EQ(atOnce->tap().inStep(), oneByOne->tap().inStep()) << "seed " << seed;
        EXPECT_EQ(atOnce->tap().phase(), oneByOne->tap().phase()) << "seed " << seed;
        EXPECT_EQ(atOnce->tap().shadow(), oneByOne->tap().shadow()) << "seed " << seed;
    }
}

// GP1 0x00 and 0x01 at any word of a stream, inside quads, poly-lines and uploads alike: the tap
// drops what it collected and follows the device from the next word. What remains of the broken
// command reaches both as new commands. The record is lost only where a GP0 word arrives while
// the device sends VRAM to the CPU, or where the reset cut an upload whose pixels began; the
// next record handed over once the tap is back in step is whole again.
TEST(RecordTap, CommandResetsAtAnyWordKeepTheTapWithTheDevice) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        TapRig rig;
        RandomStream stream(seed);
        std::mt19937 pick(seed);
        std::vector<std::uint32_t> words;
        bool lost = false;
        for (int i = 0; i < 60; ++i) {
            words.clear();
            stream.command(words);
            for (const std::uint32_t word : words) {
                if (pick() % 5 == 0) {
                    lost = lost || rig.tap().phase() == RecordTap::Phase::UploadPixels;
                    const bool fullReset = pick() % 2 == 0;
                    rig.gp1(fullReset ? 0x00000000 : 0x01000000);
                    ASSERT_TRUE(rig.tap().inStep()) << "seed " << seed << ", command " << i;
                    ASSERT_EQ(rig.tap().phase(), RecordTap::Phase::Command) << "seed " << seed << ", command " << i;
                    if (fullReset) rig.gp0({kWholeAreaTopLeft, kWholeAreaBottomRight});
                }
                lost = lost || rig.tap().phase() == RecordTap::Phase::ReadBack;
                rig.gp0({word});
                if (lost && rig.tap().inStep()) {
                    rig.take();
                    lost = false;
                }
                if (!lost)
                    ASSERT_TRUE(rig.record().complete)
                        << "seed " << seed << ", command " << i << ": 0x" << std::hex << word;
            }
        }
        psx::present::DrawState device;
        device.copyFrom(rig.device.drawState());
        if (rig.tap().inStep()) EXPECT_EQ(rig.tap().shadow(), device) << "seed " << seed;
    }
}

}  // namespace
