// The canvas of texture writes: behind a real GPU device, a textured primitive that samples
// pixels drawn since the texture cache last started afresh becomes an upload of what the device
// drew; and the canvas' own questions on rows and texel ranges.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "present/record/record_canvas.hpp"
#include "tests/present/tap_rig.hpp"

namespace {

using namespace present_test;
using psx::present::DrawState;
using psx::present::RecordCanvas;
using psx::present::RecordPrimitive;
using psx::present::RecordUpload;
using psx::present::VramRect;

constexpr std::uint32_t texpageWord(int pageX, int pageY, int depth) {
    return 0xE1000000 | static_cast<std::uint32_t>(pageX / 64 | (pageY / 256) << 4 | depth << 7);
}
std::vector<std::uint32_t> fillAt(int x, int y, int w, int h, std::uint32_t rgb = 0x00F800) {
    return {0x02000000 | rgb, position(x, y), static_cast<std::uint32_t>(h) << 16 | static_cast<std::uint32_t>(w)};
}
// A raw-textured sprite of the given size at (x, y) sampling from (u, v).
std::vector<std::uint32_t> spriteAt(int x, int y, int u, int v, int w, int h) {
    return {0x65808080, position(x, y), texel(u, v), static_cast<std::uint32_t>(h) << 16 | static_cast<std::uint32_t>(w)};
}

// The record's last entry is an upload of what the device holds in its rectangle.
void expectCaptured(TapRig& rig, VramRect drawn, std::uint32_t sourceAddress, const std::string& what) {
    ASSERT_GT(rig.entries(), 0u) << what;
    const auto* upload = std::get_if<RecordUpload>(&rig.record().entries.back().value);
    ASSERT_NE(upload, nullptr) << what << ": the primitive stays";
    EXPECT_EQ(*upload, (RecordUpload{.x = drawn.x0,
                                     .y = drawn.y0,
                                     .width = drawn.x1 - drawn.x0,
                                     .height = drawn.y1 - drawn.y0,
                                     .maskSet = false,
                                     .maskCheck = false,
                                     .poolOffset = upload->poolOffset,
                                     .sourceAddress = sourceAddress}))
        << what;
    const auto vram = rig.device.vram();
    std::vector<std::uint16_t> expected;
    for (int y = drawn.y0; y < drawn.y1; ++y)
        for (int x = drawn.x0; x < drawn.x1; ++x) expected.push_back(vram[static_cast<std::size_t>(y * 1024 + x)]);
    const auto& pool = rig.record().uploadPool;
    EXPECT_EQ(std::vector<std::uint16_t>(pool.begin() + upload->poolOffset, pool.end()), expected) << what;
}

void expectPrimitive(TapRig& rig, const std::string& what) {
    ASSERT_GT(rig.entries(), 0u) << what;
    EXPECT_NE(rig.record().entries.back().primitive(), nullptr) << what << ": the primitive was captured";
}

TEST(RecordCanvas, FilledTexelsAreCapturedUnlessTheTextureCacheStartedAfresh) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> between;
        bool captured;
    };
    const Case cases[] = {
        {"nothing between", {}, true},
        {"another state command", {0xE2000000, 0xE5000000}, true},
        {"a texture page change and back", {texpageWord(704, 0, 2), texpageWord(640, 0, 2)}, false},
        {"a cache clear", {0x01000000}, false},
        {"a VRAM copy", {0x80000000, position(0, 400), position(16, 400), 0x00010001}, false},
        {"a CPU-to-VRAM transfer", {0xA0000000, position(0, 400), 0x00010002, 0}, false},
        {"15-bit to 8-bit and back", {texpageWord(640, 0, 1), texpageWord(640, 0, 2)}, true},
        {"4-bit and back", {texpageWord(640, 0, 0), texpageWord(640, 0, 2)}, false},
    };
    for (const Case& c : cases) {
        TapRig rig;
        rig.gp0({texpageWord(640, 0, 2)});
        rig.gp0(fillAt(640, 0, 16, 16, 0x3040F8));
        rig.gp0(c.between);
        rig.gp0(spriteAt(100, 100, 2, 3, 8, 8), {.guestAddress = 0x80077000, .nodeAddress = 0, .writerId = 0, .companion = {}});
        if (c.captured)
            expectCaptured(rig, {100, 100, 108, 108}, 0x80077000, c.what);
        else
            expectPrimitive(rig, c.what);
        EXPECT_TRUE(rig.record().complete) << c.what;
    }
}

// The device's fill wraps at the right and bottom edges of VRAM; the pixels it writes there count
// as written like any others. Each fill leaves page (0, 0)'s texels 0..15 x 0..15 written only
// through its wrapped part.
TEST(RecordCanvas, AFillsWrappedPartIsWrittenToo) {
    struct Case {
        const char* what;
        int x, y, w, h;
    };
    const Case cases[] = {
        {"across the right edge", 1008, 0, 32, 16},
        {"across the bottom edge", 0, 500, 16, 28},
        {"across both edges", 1008, 500, 32, 28},
    };
    for (const Case& c : cases) {
        TapRig rig;
        rig.gp0({texpageWord(0, 0, 2)});
        rig.gp0(fillAt(c.x, c.y, c.w, c.h, 0x3040F8));
        rig.gp0(spriteAt(100, 100, 2, 3, 8, 8), {.guestAddress = 0x80077000, .nodeAddress = 0, .writerId = 0, .companion = {}});
        expectCaptured(rig, {100, 100, 108, 108}, 0x80077000, c.what);
    }
}

TEST(RecordCanvas, TextureDisableIsPartOfTheKey) {
    TapRig rig;
    rig.gp1(0x09000001);  // texture disable may change
    rig.gp0({texpageWord(640, 0, 2)});
    rig.gp0(fillAt(640, 0, 16, 16));
    rig.gp0({texpageWord(640, 0, 2) | 0x800, texpageWord(640, 0, 2)});
    rig.gp0(spriteAt(100, 100, 0, 0, 4, 4));
    expectPrimitive(rig, "texture disable set and cleared");
}

// The 8-bit CLUT sprite and an 8-bit texel range: one VRAM pixel holds two texels.
TEST(RecordCanvas, EightBitTexelsSampleHalfAsManyColumns) {
    struct Case {
        int fillX;
        bool captured;
    };
    for (const Case& c : {Case{640 + 16, true}, Case{640 + 32, false}}) {
        TapRig rig;
        rig.gp0({texpageWord(640, 0, 1)});
        rig.gp0(fillAt(c.fillX, 0, 16, 4));
        // Texels 0..63 are columns 640..671.
        rig.gp0({0x65808080, position(100, 100), texel(0, 0, 0x4000 | 20), 0x00010040});
        if (c.captured)
            expectCaptured(rig, {100, 100, 164, 101}, 0, "fill at " + std::to_string(c.fillX));
        else
            expectPrimitive(rig, "fill at " + std::to_string(c.fillX));
    }
}

TEST(RecordCanvas, ATextureWindowSamplesTheWholePage) {
    for (const bool window : {false, true}) {
        TapRig rig;
        rig.gp0({texpageWord(640, 0, 2)});
        if (window) rig.gp0({0xE2000001});
        rig.gp0(fillAt(640 + 208, 0, 16, 4));  // texels 208..223 of rows 0..3
        rig.gp0(spriteAt(100, 100, 0, 0, 4, 4));
        if (window)
            expectCaptured(rig, {100, 100, 104, 104}, 0, "with a window");
        else
            expectPrimitive(rig, "without a window");
    }
}

// A 15-bit page at x 960 reaching texel 255 reads columns 960..1023 and then 0..191 of its rows.
TEST(RecordCanvas, TexelsPastTheLastColumnWrapToTheFirst) {
    struct Case {
        int fillX;
        bool captured;
    };
    for (const Case& c : {Case{176, true}, Case{192, false}, Case{1008, true}}) {
        TapRig rig;
        rig.gp0({texpageWord(960, 0, 2)});
        rig.gp0(fillAt(c.fillX, 0, 16, 1));
        rig.gp0(spriteAt(0, 300, 0, 0, 256, 1));
        if (c.captured)
            expectCaptured(rig, {0, 300, 256, 301}, 0, "fill at " + std::to_string(c.fillX));
        else
            expectPrimitive(rig, "fill at " + std::to_string(c.fillX));
    }
}

// Texel coordinates wrap within the page, so a sprite whose rows run past texel 255 may sample
// any row of its page, and none of another.
TEST(RecordCanvas, ASpriteRunningPastItsPagesLastTexelSamplesTheWholePage) {
    struct Case {
        int fillY;
        bool captured;
    };
    for (const Case& c : {Case{300, true}, Case{505, true}, Case{0, false}, Case{255, false}}) {
        TapRig rig;
        rig.gp0({texpageWord(0, 256, 2)});
        rig.gp0(fillAt(0, c.fillY, 16, 1));
        rig.gp0(spriteAt(600, 100, 0, 250, 4, 10));  // texel rows 250..259
        if (c.captured)
            expectCaptured(rig, {600, 100, 604, 110}, 0, "fill at row " + std::to_string(c.fillY));
        else
            expectPrimitive(rig, "fill at row " + std::to_string(c.fillY));
    }
}

// A page whose rows reach past the last VRAM row (a record's own draw state may hold any page)
// reads on from row 0.
TEST(RecordCanvas, TexelRowsPastTheLastRowWrapToTheFirst) {
    struct Case {
        int markY;
        bool stale;
    };
    for (const Case& c : {Case{0, true}, Case{8, true}, Case{9, false}, Case{499, false}, Case{511, true}}) {
        RecordCanvas canvas;
        canvas.markRect({3, c.markY, 4, c.markY + 1});
        RecordPrimitive p;
        p.shape = psx::present::kShapeRectangle;
        p.vertexCount = 1;
        p.textured = true;
        p.width = 4;
        p.height = 21;  // texel rows 0..20: VRAM rows 500..511, then 0..8
        p.drawState.texDepth = 2;
        p.drawState.pageY = 500;
        EXPECT_EQ(canvas.readsStale(p), c.stale) << "mark at row " << c.markY;
    }
}

// An untextured primitive is never replaced, but what it draws counts as written; a textured
// one counts its own pixels before its texels are tested.
TEST(RecordCanvas, DrawnPixelsAreMarkedByEveryPrimitive) {
    {
        TapRig rig;
        rig.gp0({texpageWord(640, 0, 2)});
        rig.gp0({0x28FF0000, position(640, 0), position(660, 0), position(640, 20), position(660, 20)});
        expectPrimitive(rig, "the untextured quad");
        rig.gp0(spriteAt(100, 100, 4, 4, 4, 4));
        expectCaptured(rig, {100, 100, 104, 104}, 0, "the sprite over the quad's pixels");
    }
    {
        TapRig rig;
        rig.gp0({texpageWord(640, 0, 2)});
        rig.gp0(spriteAt(640, 0, 0, 0, 8, 8));  // samples where it draws
        expectCaptured(rig, {640, 0, 648, 8}, 0, "the sprite drawn on its own texels");
    }
}

TEST(RecordCanvas, MarksLastAcrossRecordsAndAfterLosingStepEveryPixelIsStale) {
    TapRig rig;
    rig.gp0({texpageWord(640, 0, 2)});
    rig.gp0(fillAt(640, 0, 16, 16));
    rig.take();
    rig.gp0(spriteAt(100, 100, 0, 0, 4, 4));
    expectCaptured(rig, {100, 100, 104, 104}, 0, "the fill of the frame before");

    rig.gp0({0xC0000000, position(0, 0), 0x00010002});  // the transfer clears the canvas
    rig.gp0({0xE3000000});                               // a word during it: the tap loses step
    rig.gp1(0x01000000);
    ASSERT_TRUE(rig.tap().inStep());
    rig.take();
    rig.gp0(spriteAt(100, 100, 128, 128, 4, 4));
    expectCaptured(rig, {100, 100, 104, 104}, 0, "nothing drawn, but the tap lost step");
    EXPECT_TRUE(rig.record().complete);
}

// An incomplete record holds none of the primitives drawn after it went so, yet the device drew
// them; the frames after it still see their pixels as written.
TEST(RecordCanvas, PixelsDrawnWhileTheRecordIsIncompleteCountInTheNextFrame) {
    struct Case {
        const char* what;
        void (*loseRecord)(TapRig&);
    };
    const Case cases[] = {
        {"a command reset cut an upload",
         [](TapRig& rig) {
             rig.gp0({0xA0000000, position(0, 400), 0x00010004, 0});
             rig.gp1(0x01000000);
         }},
        {"the record reached a limit", [](TapRig& rig) { rig.tap().record().markIncomplete(); }},
    };
    for (const Case& c : cases) {
        TapRig rig;
        rig.gp0({texpageWord(640, 0, 2)});
        c.loseRecord(rig);
        ASSERT_FALSE(rig.record().complete) << c.what;
        ASSERT_TRUE(rig.tap().inStep()) << c.what;
        rig.gp0({0x60F80000, position(640, 0), 0x00100010});  // an untextured rectangle over the page
        rig.take();
        rig.gp0(spriteAt(100, 100, 0, 0, 4, 4));
        expectCaptured(rig, {100, 100, 104, 104}, 0, c.what);
        EXPECT_TRUE(rig.record().complete) << c.what;
    }
}

// A command reset between the halves of a quad leaves its first triangle, drawn by the device,
// as a primitive of its own; it is checked against the canvas like any other.
TEST(RecordCanvas, AQuadsFirstHalfLeftByACommandResetIsChecked) {
    TapRig rig;
    rig.gp0({texpageWord(640, 0, 2)});
    rig.gp0(fillAt(640, 0, 16, 16, 0x3040F8));
    const std::uint32_t page = 10 | 2 << 7;  // (640, 0), 15-bit
    rig.gp0({0x2D808080, position(100, 100), texel(0, 0), position(108, 100), texel(8, 0, page), position(100, 108),
             texel(0, 8)},
            {.guestAddress = 0x80077000, .nodeAddress = 0, .writerId = 0, .companion = {}});
    ASSERT_EQ(rig.tap().phase(), psx::present::RecordTap::Phase::QuadVertex);
    rig.gp1(0x01000000);
    expectCaptured(rig, {100, 100, 109, 109}, 0x80077000, "the first half samples the fill");
}

// A polygon may sample one texel past its coordinates on either side.
TEST(RecordCanvas, PolygonsReadOneTexelOfMargin) {
    struct Case {
        int markX;
        bool stale;
    };
    for (const Case& c : {Case{9, true}, Case{8, false}, Case{21, true}, Case{22, false}}) {
        RecordCanvas canvas;
        canvas.markRect({c.markX, 5, c.markX + 1, 6});
        RecordPrimitive p;
        p.shape = psx::present::kShapePolygon;
        p.vertexCount = 3;
        p.textured = true;
        p.drawState.texDepth = 2;
        const int u[3] = {10, 20, 15};
        for (int k = 0; k < 3; ++k) {
            p.vertices[k].u = static_cast<std::uint8_t>(u[k]);
            p.vertices[k].v = 5;
        }
        EXPECT_EQ(canvas.readsStale(p), c.stale) << "mark at " << c.markX;
    }
}

// A sprite of a page in the lower half reads exactly its texel rows and columns there.
TEST(RecordCanvas, ASpriteReadsItsTexelRectangleAndNothingBesideIt) {
    struct Case {
        int markX, markY;
        bool stale;
    };
    // Texels u 10..13, v 20..23 of a 15-bit page at (320, 256).
    const Case cases[] = {
        {330, 276, true},  {333, 279, true},  {330, 275, false}, {330, 280, false},
        {329, 277, false}, {334, 277, false}, {331, 20, false},  {331, 278, true},
    };
    for (const Case& c : cases) {
        RecordCanvas canvas;
        canvas.markRect({c.markX, c.markY, c.markX + 1, c.markY + 1});
        RecordPrimitive p;
        p.shape = psx::present::kShapeRectangle;
        p.vertexCount = 1;
        p.textured = true;
        p.drawState.texDepth = 2;
        p.drawState.pageX = 320;
        p.drawState.pageY = 256;
        p.width = 4;
        p.height = 4;
        p.vertices[0].u = 10;
        p.vertices[0].v = 20;
        EXPECT_EQ(canvas.readsStale(p), c.stale) << "mark at " << c.markX << "," << c.markY;
    }
}

TEST(RecordCanvas, RowRangesWrapAtTheRowsEnd) {
    RecordCanvas canvas;
    canvas.markRect({100, 7, 101, 8});
    struct Case {
        std::int32_t x0, x1;
        bool stale;
    };
    // Columns are taken modulo 1024, so a range that starts past the row's end reads only the
    // columns it wraps to.
    const Case cases[] = {
        {0, 100, false},    {100, 101, true},   {101, 1024, false},  {1000, 1124, false}, {1000, 1125, true},
        {1124, 1125, true}, {1125, 1200, false}, {1200, 2048, false}, {1023, 2048, true},  {2000, 1500, false},
    };
    for (const Case& c : cases) EXPECT_EQ(canvas.rowRangeStale(7, c.x0, c.x1), c.stale) << c.x0 << ".." << c.x1;
    EXPECT_FALSE(canvas.rowRangeStale(8, 0, 2048));
}

TEST(RecordCanvas, MarksAreClampedToVramAndTheKeyDecidesClears) {
    RecordCanvas canvas;
    canvas.markRect({-5, -5, 2000, 1000});
    EXPECT_EQ(canvas.stale().box(), (VramRect{0, 0, 1024, 512}));
    canvas.markRect({10, 10, 10, 20});  // empty
    DrawState state;
    state.texDepth = 1;
    canvas.setTexturePage(state, false);
    EXPECT_TRUE(canvas.stale().isEmpty()) << "the key changed from depth 0";
    canvas.markRect({0, 0, 1, 1});
    state.texDepth = 2;
    canvas.setTexturePage(state, false);
    EXPECT_FALSE(canvas.stale().isEmpty()) << "8-bit and 15-bit share a key";
    canvas.reset();
    EXPECT_TRUE(canvas.rowRangeStale(511, 1023, 1024));
    canvas.clear();
    EXPECT_FALSE(canvas.rowRangeStale(511, 0, 1024));
}

}  // namespace
