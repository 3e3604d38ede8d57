/*
 * Feeds GP0 command words for rectangles to the GPU and checks the VRAM they leave and the draw
 * time they are charged. The first fixture draws untextured rectangles and reads back a bounding
 * box and a pixel count. The second replaces the table of textured sprite drawers with recorders
 * for the length of a test, so that decoding, drawer choice and CLUT loading show without texels
 * being drawn. Draw mode, mask bits, clip area and offset persist in the GPU state between
 * commands, so each test sends those words before the rectangle that depends on them. Costs are
 * read with spent() after resetBudget(), which comes after the set-up words.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "gpu/rectangle_drawer.hpp"
#include "tests/gpu/draw_fixture.hpp"

namespace psx::gpu {
namespace {

// Every cost expected below starts from these two: 2 for the runner taking up a command and 16 for
// the rectangle itself, so a rectangle that draws nothing costs 18.
constexpr std::int32_t kRunnerCost = 2;
constexpr std::int32_t kCommandCost = 16;

// Builds the draw mode word with abr in bits 5-6 and the texture mode in bits 7-8. extra is ORed
// in as it stands, for the flip bits 0x1000 and 0x2000 or kDfe. Texture mode 2 is the default
// because it is a 15-bit one and so brings no CLUT load into the costs.
constexpr std::uint32_t drawMode(std::uint32_t abr, std::uint32_t texMode = 2, std::uint32_t extra = 0) {
    return 0xE1000000 | abr << 5 | texMode << 7 | extra;
}
// Draw mode bit that allows drawing to the displayed field; with it set, the interlace line skip
// is off.
constexpr std::uint32_t kDfe = 1 << 10;
constexpr std::uint32_t maskBits(bool set, bool test) { return 0xE6000000 | (set ? 1u : 0u) | (test ? 2u : 0u); }
// Packs height over width without masking, so w and h must not be negative and a w above 0xFFFF
// would spill into the height.
constexpr std::uint32_t size(int w, int h) { return static_cast<std::uint32_t>(h) << 16 | static_cast<std::uint32_t>(w); }

class Rectangles : public testing::DrawFixture {
protected:
    // A variable-size untextured rectangle (0x60 opaque, 0x62 semi-transparent).
    void rect(std::uint32_t opcode, int x, int y, int w, int h, std::uint32_t colour) {
        // The colour must fit in 24 bits, or it would change the opcode in the top byte.
        gp0({opcode << 24 | colour, position(x, y), size(w, h)});
    }
    // Drawn pixels as a bounding box and a count, against a background value.
    struct Coverage {
        // The box starts inside out, so the first pixel found sets all four edges. With nothing
        // drawn x1 and y1 stay -1 and only count is meaningful.
        int count = 0, x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    };
    Coverage coverage(std::uint16_t background) const {
        Coverage c;
        for (int y = 0; y < kVramHeight; ++y)
            for (int x = 0; x < kVramWidth; ++x) {
                // A pixel drawn in the background's own value goes uncounted, so callers draw in a
                // colour that differs from it, such as white on 0.
                if (pixel(x, y) == background) continue;
                ++c.count;
                c.x0 = std::min(c.x0, x);
                c.y0 = std::min(c.y0, y);
                c.x1 = std::max(c.x1, x);
                c.y1 = std::max(c.y1, y);
            }
        return c;
    }
};

TEST_F(Rectangles, SemiTransparentInAllFourModes) {
    struct Case {
        std::uint32_t abr;
        std::uint16_t background;
        std::uint32_t colour;
        std::uint16_t expected;
    };
    // Colours lose their low three bits first, then each channel is blended and clamped to 0..31.
    // Mode 0 averages: 16, 80, 255 becomes 2, 10, 31, and with 30, 2, 9 behind it gives 16, 6, 20.
    // Mode 1 adds: 20 + 12 stops at 31. Mode 2 subtracts from the background: 10 - 12 stops at 0.
    // Mode 3 adds a quarter: 30 + 31 / 4 rounds down to 37 and stops at 31, while 0 + 2 / 4 stays
    // 0.
    const Case cases[] = {
        {0, 0x0000, rgb(255, 255, 255), pixel15(15, 15, 15)},
        {0, pixel15(30, 2, 9), rgb(16, 80, 255), pixel15(16, 6, 20)},
        {1, pixel15(20, 20, 20), rgb(96, 96, 8), pixel15(31, 31, 21)},
        {2, pixel15(10, 20, 30), rgb(96, 40, 8), pixel15(0, 15, 29)},
        {3, 0x0000, rgb(255, 255, 255), pixel15(7, 7, 7)},
        {3, pixel15(30, 1, 0), rgb(40, 255, 16), pixel15(31, 8, 0)},
        // The destination's mask bit takes no part, and the result's is the mask set (0).
        {0, static_cast<std::uint16_t>(0x8000 | pixel15(10, 10, 10)), rgb(80, 80, 80), pixel15(10, 10, 10)},
    };
    for (const Case& c : cases) {
        fillVram(c.background);
        gp0({drawMode(c.abr)});
        rect(0x62, 100, 50, 20, 3, c.colour);
        // The first and last pixel of the 20 by 3 rectangle are checked, then the column just past
        // its right edge, 100 + 20.
        EXPECT_EQ(pixel(100, 50), c.expected) << "abr " << c.abr;
        EXPECT_EQ(pixel(119, 52), c.expected) << "abr " << c.abr;
        EXPECT_EQ(pixel(120, 52), c.background);
        // Opaque opcodes ignore abr.
        rect(0x60, 200, 50, 1, 1, c.colour);
        EXPECT_EQ(pixel(200, 50), rgb15(c.colour));
    }
}

// A line costs one per pixel. When the destination has to be read, for blending or for the mask
// test, it also costs one for each even-aligned pair of columns touched, which is x1 / 2 - x0 / 2
// + 1. Columns 1 to 2 touch two pairs and cost 2 + 2, while columns 2 to 3 lie in one pair and
// cost 2 + 1.
TEST_F(Rectangles, PerLineCharges) {
    struct Case {
        std::uint32_t opcode;
        bool maskTest;
        int x0, x1;  // drawn columns x0 .. x1 inclusive
        std::int32_t perLine;
    };
    const Case cases[] = {
        {0x62, false, 0, 9, 10 + 5}, {0x62, false, 1, 9, 9 + 5},  {0x60, false, 0, 9, 10},
        {0x60, false, 1, 9, 9},      {0x60, true, 0, 9, 10 + 5},  {0x60, true, 1, 9, 9 + 5},
        {0x62, true, 1, 1, 1 + 1},   {0x62, false, 2, 3, 2 + 1},  {0x62, false, 1, 2, 2 + 2},
    };
    for (const Case& c : cases) {
        gp0({maskBits(false, c.maskTest)});
        // Reset after the mask word, so that only the rectangle is measured.
        resetBudget();
        // The width is x1 - x0 + 1 because both columns are inclusive, and the height of 3 gives
        // the factor in the expected cost.
        rect(c.opcode, c.x0, 7, c.x1 - c.x0 + 1, 3, rgb(8, 8, 8));
        EXPECT_EQ(spent(), kRunnerCost + kCommandCost + 3 * c.perLine) << "x " << c.x0 << ".." << c.x1;
    }
}

TEST_F(Rectangles, NothingDrawnCostsOnlyTheCommand) {
    struct Case {
        int x, y, w, h;
    };
    // The drawing area is 100 to 200 inclusive on both axes. A rectangle at 80 with size 20
    // therefore ends at 99, one short of it, and one at 201 starts one past it.
    gp0({0xE3000000 | 100 << 10 | 100, 0xE4000000 | 200 << 10 | 200});
    const Case cases[] = {
        {120, 120, 0, 10}, {120, 120, 10, 0},   // empty size
        {80, 120, 20, 10}, {201, 120, 20, 10},  // wholly left of, right of the area
        {120, 80, 10, 20}, {120, 201, 10, 5},   // above, below
    };
    for (const Case& c : cases) {
        resetBudget();
        rect(0x62, c.x, c.y, c.w, c.h, rgb(255, 0, 0));
        EXPECT_EQ(spent(), kRunnerCost + kCommandCost) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    // Checked once after the loop, as none of the six rectangles may leave a pixel.
    EXPECT_EQ(countOtherThan(0), 0);
}

TEST_F(Rectangles, DrawingAreaClipAndOffset) {
    // Clip area of columns 10 to 30 and rows 20 to 40.
    gp0({0xE3000000 | 20 << 10 | 10, 0xE4000000 | 40 << 10 | 30});
    // Each offset is an 11-bit two's complement field, x in bits 0-10 and y in bits 11-21, so -3
    // is sent as 0x7FD. Without the mask its sign bits would run into the command byte.
    gp0({0xE5000000 | (static_cast<std::uint32_t>(-3) & 0x7FF) << 11 | 5});  // offset (5, -3)
    // With the offset this spans columns 5 to 104 and rows -3 to 96, past the clip area on all
    // four sides, so the box found is the clip area itself.
    rect(0x60, 0, 0, 100, 100, rgb(255, 255, 255));
    Coverage c = coverage(0);
    EXPECT_EQ(c.x0, 10);
    EXPECT_EQ(c.y0, 20);
    EXPECT_EQ(c.x1, 30);  // both corners inclusive
    EXPECT_EQ(c.y1, 40);
    EXPECT_EQ(c.count, 21 * 21);

    fillVram(0);
    // Lies wholly inside the clip area, so the box shows the offset alone: 10 + 5 and 25 - 3.
    rect(0x60, 10, 25, 3, 2, rgb(255, 255, 255));  // drawn at (15, 22)
    c = coverage(0);
    EXPECT_EQ(c.x0, 15);
    EXPECT_EQ(c.y0, 22);
    EXPECT_EQ(c.count, 6);
}

TEST_F(Rectangles, SizesAndTheirCharges) {
    struct Case {
        std::vector<std::uint32_t> words;
        int w, h;
    };
    const std::uint32_t colour = rgb(255, 255, 255);
    const Case cases[] = {
        {{0x68000000 | colour, position(40, 30)}, 1, 1},
        {{0x70000000 | colour, position(40, 30)}, 8, 8},
        {{0x78000000 | colour, position(40, 30)}, 16, 16},
        {{0x60000000 | colour, position(40, 30), size(13, 5)}, 13, 5},
        {{0x69000000 | colour, position(40, 30)}, 1, 1},  // bit 0 changes nothing untextured
        {{0x61000000 | colour, position(40, 30), size(3, 200)}, 3, 200},
        // Bits 10-15 and 25-31 of the size word are ignored.
        {{0x60000000 | colour, position(40, 30), 0xFE00FC00 | size(7, 2)}, 7, 2},
    };
    for (const Case& c : cases) {
        fillVram(0);
        resetBudget();
        // The word lists differ in length, since the fixed sizes have no size word, and are fed
        // one word at a time. A wrong word count for an opcode would leave the command waiting or
        // shift the next case.
        for (std::uint32_t word : c.words) writeGp0(s, word);
        const Coverage drawn = coverage(0);
        EXPECT_EQ(drawn.count, c.w * c.h) << std::hex << c.words[0];
        EXPECT_EQ(drawn.x0, 40);
        EXPECT_EQ(drawn.y0, 30);
        EXPECT_EQ(drawn.x1, 40 + c.w - 1);
        EXPECT_EQ(drawn.y1, 30 + c.h - 1);
        // Opaque with the mask test off, so the charge is one per pixel: 16 by 16 costs 256 on top
        // of the fixed 18.
        EXPECT_EQ(spent(), kRunnerCost + kCommandCost + c.w * c.h);
    }
}

// Width is a 10-bit field and height a 9-bit one. 0x01FF03FF fills both, giving 1023 by 511.
// 0x02000400 sets just the bit above each field, so both read as 0 and the rectangle is empty, not
// the whole of VRAM as it would be for a copy.
TEST_F(Rectangles, LargestAndEmptySizeWords) {
    gp0({0x60000000 | rgb(255, 255, 255), position(0, 0), 0x01FF03FF});
    const Coverage drawn = coverage(0);
    EXPECT_EQ(drawn.x1, 1022);
    EXPECT_EQ(drawn.y1, 510);
    EXPECT_EQ(drawn.count, 1023 * 511);

    fillVram(0);
    resetBudget();
    gp0({0x60000000 | rgb(255, 255, 255), position(0, 0), 0x02000400});
    EXPECT_EQ(countOtherThan(0), 0);
    EXPECT_EQ(spent(), kRunnerCost + kCommandCost);
}

// Position plus offset is cut to 11 bits and sign-extended, giving -1024 to 1023. 1000 + 100 =
// 1100 becomes -948, so a width of 1000 ends at column 51 and columns 0 to 51 show. 0x3FF + 1 =
// 1024 becomes -1024, far above the area.
TEST_F(Rectangles, PositionWrapsWithinElevenBits) {
    struct Case {
        std::uint32_t positionWord;
        int offsetX, offsetY;
        int w, h;
        int expectedX0, expectedX1, expectedY;  // drawn columns, one row; x1 < 0: nothing
    };
    const Case cases[] = {
        {position(1000, 5), 100, 0, 1000, 1, 0, 51, 5},      // x = -948
        {position(0x7FF, 5), 0, 0, 2, 1, 0, 0, 5},           // x = -1
        {0xF800 | position(5, 5), 0, 0, 2, 1, 5, 6, 5},      // bits 11-15 ignored
        {0xF8000000 | position(5, 5), 0, 0, 2, 1, 5, 6, 5},  // bits 27-31 ignored
        {position(5, 0x3FF), 0, 0, 1, 1, 5, 5, 511},         // row 1023 lands in VRAM row 511
        {position(5, 0x3FF), 0, 1, 1, 1, 0, -1, 0},          // y = -1024: nothing
    };
    // The lower edge is set to 1023, beyond VRAM's 512 rows, because row 1023 has to pass the clip
    // before it can land in row 511.
    gp0({0xE4000000 | 1023 << 10 | 1023});
    for (const Case& c : cases) {
        fillVram(0);
        gp0({0xE5000000 | (static_cast<std::uint32_t>(c.offsetY) & 0x7FF) << 11 |
             (static_cast<std::uint32_t>(c.offsetX) & 0x7FF)});
        // Sent as raw words, since some cases set position bits that must be ignored.
        gp0({0x60000000 | rgb(255, 255, 255), c.positionWord, size(c.w, c.h)});
        const Coverage drawn = coverage(0);
        if (c.expectedX1 < 0) {
            EXPECT_EQ(drawn.count, 0) << std::hex << c.positionWord;
            // With nothing drawn the box holds its starting values, so its edges are not compared.
            continue;
        }
        EXPECT_EQ(drawn.x0, c.expectedX0) << std::hex << c.positionWord;
        EXPECT_EQ(drawn.x1, c.expectedX1) << std::hex << c.positionWord;
        EXPECT_EQ(drawn.y0, c.expectedY);
        EXPECT_EQ(drawn.y1, c.expectedY);
    }
}

// Rows wrap at 512 after clipping, so row 600 is drawn at 600 - 512 = 88. The count of 2 shows
// that nothing else was written.
TEST_F(Rectangles, RowsAboveVramWrap) {
    gp0({0xE4000000 | 1023 << 10 | 1023});
    rect(0x60, 4, 600, 2, 1, rgb(255, 255, 255));
    EXPECT_EQ(pixel(4, 88), 0x7FFF);
    EXPECT_EQ(pixel(5, 88), 0x7FFF);
    EXPECT_EQ(countOtherThan(0), 2);
}

// In 480-line interlace without kDfe, rows whose parity equals field_ram_readout are skipped.
// Field 0 leaves rows 1, 3 and 5 of the six, which cost 3 * 4; with kDfe all six are drawn and
// cost 6 * 4.
TEST_F(Rectangles, InterlaceLineSkip) {
    struct Case {
        std::uint8_t field;
        std::uint32_t drawMode;
        int firstRow, rowStep;
    };
    const Case cases[] = {
        {0, drawMode(0), 1, 2},         // odd lines only
        {1, drawMode(0), 0, 2},         // even lines only
        {0, drawMode(0, 2, kDfe), 0, 1},  // every line
    };
    for (const Case& c : cases) {
        fillVram(0);
        writeGp1(s, 0x08000024);  // 480-line interlace
        gp0({c.drawMode});
        // Written straight into the state, after the display mode word, so that each case runs
        // with a known field.
        s.field_ram_readout = c.field;
        resetBudget();
        rect(0x60, 0, 0, 4, 6, rgb(255, 255, 255));
        int drawnRows = 0;
        for (int y = 0; y < 6; ++y) {
            const bool drawn = y >= c.firstRow && (y - c.firstRow) % c.rowStep == 0;
            EXPECT_EQ(pixel(0, y), drawn ? 0x7FFF : 0) << "field " << int{c.field} << " row " << y;
            drawnRows += drawn;
        }
        EXPECT_EQ(spent(), kRunnerCost + kCommandCost + 4 * drawnRows);  // skipped lines cost nothing
    }
}

// Mask set writes bit 15 with each pixel drawn, and mask test leaves pixels that already have it
// alone. The first white average gives (4 + 31) / 2 = 17 with bit 15 set, so the second is held
// off. With the test off the third blends again: (17 + 31) / 2 = 24.
TEST_F(Rectangles, MaskSetAndTest) {
    fillVram(pixel15(4, 4, 4));
    gp0({drawMode(0), maskBits(true, true)});
    rect(0x62, 0, 0, 12, 2, rgb(255, 255, 255));
    const std::uint16_t once = 0x8000 | pixel15(17, 17, 17);
    EXPECT_EQ(pixel(0, 0), once);
    rect(0x62, 0, 0, 12, 2, rgb(255, 255, 255));  // protected: unchanged
    EXPECT_EQ(pixel(0, 0), once);
    EXPECT_EQ(pixel(11, 1), once);

    gp0({maskBits(true, false)});
    rect(0x62, 0, 0, 12, 2, rgb(255, 255, 255));  // no test: blends again
    EXPECT_EQ(pixel(0, 0), 0x8000 | pixel15(24, 24, 24));
    EXPECT_EQ(pixel(11, 1), 0x8000 | pixel15(24, 24, 24));
}

// Compares the whole of VRAM, not just the rectangle, so a flip bit that moved or spilled pixels
// would show.
TEST_F(Rectangles, FlipBitsChangeNothingUntextured) {
    std::vector<std::uint16_t> first;
    for (std::uint32_t flip : {0x0000u, 0x1000u, 0x2000u, 0x3000u}) {
        fillVram(pixel15(3, 9, 27));
        gp0({drawMode(1, 2, flip)});
        rect(0x62, 3, 4, 11, 5, rgb(90, 30, 200));
        std::vector<std::uint16_t> vram(&s.GPURAM[0][0], &s.GPURAM[0][0] + kVramPixels);
        // The pass without flip bits comes first and becomes the reference for the other three.
        if (first.empty()) first = vram;
        EXPECT_TRUE(vram == first) << "flip " << std::hex << flip;
    }
}

// One 19-pixel row must equal 19 separate one-pixel columns, in every blend mode, with and without
// the mask test. The span of columns 1 to 19 starts on an odd column and has an odd width, so a
// drawer that works on groups of pixels must also get both ends right.
TEST_F(Rectangles, WideRowsMatchOnePixelColumns) {
    // The fixed seed gives the same background in every run.
    std::mt19937 random(7);
    std::vector<std::uint16_t> background(kVramPixels);
    // All 16 bits are random, bit 15 included, so the mask test meets protected and open pixels
    // side by side.
    for (auto& p : background) p = static_cast<std::uint16_t>(random());
    const auto restore = [&] { std::copy(background.begin(), background.end(), &s.GPURAM[0][0]); };
    for (std::uint32_t abr = 0; abr < 4; ++abr) {
        for (const bool maskTest : {false, true}) {
            gp0({drawMode(abr), maskBits(true, maskTest)});
            restore();
            for (int x = 1; x < 20; ++x) rect(0x62, x, 3, 1, 2, rgb(200, 100, 50));
            const std::vector<std::uint16_t> columns(&s.GPURAM[0][0], &s.GPURAM[0][0] + kVramPixels);
            // Without this the wide rectangle would blend over the columns just drawn, and the
            // mask set would have protected them.
            restore();
            rect(0x62, 1, 3, 19, 2, rgb(200, 100, 50));
            const std::vector<std::uint16_t> wide(&s.GPURAM[0][0], &s.GPURAM[0][0] + kVramPixels);
            EXPECT_TRUE(wide == columns) << "abr " << abr << " mask test " << maskTest;
        }
    }
}

// Textured rectangles reach the textured sprite drawers through their slots; here every slot
// holds a recorder that knows which slot it is.
struct DrawerCall {
    int slot;
    std::int32_t x, y, w, h;
    std::uint8_t u, v;
    std::uint32_t colour;
};
// Global because the recorders are plain functions with no object to write to. It is emptied in
// SetUp and by tests that look at one case at a time.
std::vector<DrawerCall> gCalls;

// Numbers the slots in mixed radix, with texel changing fastest, then flip, depth, mask test and
// blend. Adding 1 to flip moves the index by 2, and adding 1 to depth moves it by kFlipVariants *
// 2. Each combination gets its own index below kSlots as long as every part is within its range.
constexpr int slotIndex(Blend blend, bool maskTest, TextureDepth depth, int flip, TexelColour texel) {
    return (((static_cast<int>(blend) * 2 + maskTest) * kTextureDepths + static_cast<int>(depth)) * kFlipVariants +
            flip) * 2 + static_cast<int>(texel);
}
constexpr int kSlots = kBlendKinds * 2 * kTextureDepths * kFlipVariants * 2;

// Has the signature of a drawer and carries its slot number as a template argument, so each
// instance is a separate function that can say which slot it sits in. It leaves the GPU state
// alone: no pixels are drawn and no time is charged, so costs seen with it come from the command
// path.
template <int Slot>
void recordCall(GpuState&, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint8_t u,
                std::uint8_t v, std::uint32_t colour) {
    gCalls.push_back({Slot, x, y, w, h, u, v, colour});
}

// Swaps recorders into all drawer slots before each test and puts the real drawers back
// afterwards. The slots are shared beyond the test object, so tests that need real textured
// drawing use Rectangles instead.
class TexturedRectangles : public Rectangles {
protected:
    void SetUp() override {
        Rectangles::SetUp();
        gCalls.clear();
        const auto recorders = []<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<TexturedSpriteDrawer, kSlots>{&recordCall<static_cast<int>(I)>...};
        }(std::make_index_sequence<kSlots>{});
        forEachSlot([&](TexturedSpriteDrawer& slot, int index) {
            // Saved before the slot is overwritten, under the same index that TearDown uses to
            // restore it.
            saved_[index] = slot;
            slot = recorders[index];
        });
    }
    void TearDown() override {
        forEachSlot([&](TexturedSpriteDrawer& slot, int index) { slot = saved_[index]; });
    }
    // Calls f with a reference to each table entry and its slotIndex. The reference lets f replace
    // the entry, which SetUp and TearDown rely on.
    template <typename F>
    static void forEachSlot(F f) {
        for (int b = 0; b < kBlendKinds; ++b)
            for (const bool mask : {false, true})
                for (int d = 0; d < kTextureDepths; ++d)
                    for (int flip = 0; flip < kFlipVariants; ++flip)
                        for (const TexelColour t : {TexelColour::Raw, TexelColour::Modulated}) {
                            const auto blend = static_cast<Blend>(b);
                            const auto depth = static_cast<TextureDepth>(d);
                            f(texturedSpriteDrawer(blend, mask, depth, flip, t), slotIndex(blend, mask, depth, flip, t));
                        }
    }
    // 0x64-0x67 with the texture word (u, v, CLUT) and size.
    void texturedRect(std::uint32_t opcode, std::uint32_t colour, int x, int y, std::uint32_t texture, int w, int h) {
        gp0({opcode << 24 | colour, position(x, y), texture, size(w, h)});
    }
    // Returns the last recorded call and reports a failure unless there was exactly one. It uses
    // EXPECT because ASSERT needs a function returning void. The reference points into gCalls, so
    // it must not be kept past the next recorded call or clear.
    const DrawerCall& onlyCall() {
        EXPECT_EQ(gCalls.size(), 1u);
        static const DrawerCall none{-1, 0, 0, 0, 0, 0, 0, 0};
        return gCalls.empty() ? none : gCalls.back();
    }

    std::array<TexturedSpriteDrawer, kSlots> saved_{};
};

// The drawer receives the position with the offset already added, 10 + 2 and 20 + 3. The low half
// of the texture word splits into u = 0x78 and v = 0x56, and the colour arrives without its opcode
// byte.
TEST_F(TexturedRectangles, DecodedArgumentsReachTheDrawer) {
    gp0({0xE5000000 | 3 << 11 | 2});  // offset (2, 3)
    gp0({drawMode(0, 2)});
    texturedRect(0x64, 0x102030, 10, 20, 0xABCD5678, 33, 44);
    const DrawerCall& call = onlyCall();
    EXPECT_EQ(call.slot, slotIndex(Blend::Opaque, false, TextureDepth::Bits15, 0, TexelColour::Modulated));
    EXPECT_EQ(call.x, 12);
    EXPECT_EQ(call.y, 23);
    EXPECT_EQ(call.w, 33);
    EXPECT_EQ(call.h, 44);
    EXPECT_EQ(call.u, 0x78);
    EXPECT_EQ(call.v, 0x56);
    EXPECT_EQ(call.colour, 0x102030u);
}

// Opcode bit 0 picks Raw for any colour, and 0x808080 picks it too, while 0x808081 is already
// Modulated. Opcode bit 1 lets abr choose the blend; without it the slot is Opaque even with abr
// 3. Texture mode 3 counts as 15-bit, and draw mode bits 12-13 form the flip number, so 0x2000
// gives 2.
TEST_F(TexturedRectangles, InstanceChoice) {
    struct Case {
        std::uint32_t opcode, colour, drawMode, mask;
        int expectedSlot;
    };
    const std::uint32_t noMask = maskBits(false, false);
    const Case cases[] = {
        {0x64, 0x808080, drawMode(0), noMask, slotIndex(Blend::Opaque, false, TextureDepth::Bits15, 0, TexelColour::Raw)},
        {0x64, 0x808081, drawMode(0), noMask,
         slotIndex(Blend::Opaque, false, TextureDepth::Bits15, 0, TexelColour::Modulated)},
        {0x65, 0x123456, drawMode(0), noMask, slotIndex(Blend::Opaque, false, TextureDepth::Bits15, 0, TexelColour::Raw)},
        {0x64, 0x123456, drawMode(3, 0), noMask,
         slotIndex(Blend::Opaque, false, TextureDepth::Bits4, 0, TexelColour::Modulated)},
        {0x64, 0x123456, drawMode(0, 1), noMask,
         slotIndex(Blend::Opaque, false, TextureDepth::Bits8, 0, TexelColour::Modulated)},
        {0x64, 0x123456, drawMode(0, 3), noMask,
         slotIndex(Blend::Opaque, false, TextureDepth::Bits15, 0, TexelColour::Modulated)},
        {0x66, 0x123456, drawMode(2, 1), maskBits(false, true),
         slotIndex(Blend::Subtract, true, TextureDepth::Bits8, 0, TexelColour::Modulated)},
        {0x67, 0x123456, drawMode(3, 2, 0x1000), noMask,
         slotIndex(Blend::AddQuarter, false, TextureDepth::Bits15, 1, TexelColour::Raw)},
        {0x66, 0x808080, drawMode(0, 0, 0x2000), noMask,
         slotIndex(Blend::Average, false, TextureDepth::Bits4, 2, TexelColour::Raw)},
        {0x66, 0x808080, drawMode(1, 2, 0x3000), maskBits(true, true),
         slotIndex(Blend::Add, true, TextureDepth::Bits15, 3, TexelColour::Raw)},
    };
    for (const Case& c : cases) {
        gCalls.clear();
        gp0({c.drawMode, c.mask});
        texturedRect(c.opcode, c.colour, 0, 0, 0, 4, 4);
        EXPECT_EQ(onlyCall().slot, c.expectedSlot) << std::hex << "opcode " << c.opcode << " colour " << c.colour;
    }
}

TEST_F(TexturedRectangles, FixedSizesShareTheDrawersOfTheVariableSize) {
    struct Case {
        std::uint32_t opcode;
        int side;
    };
    gp0({drawMode(0, 2)});
    for (const Case c : {Case{0x6C, 1}, Case{0x74, 8}, Case{0x7C, 16}}) {
        gCalls.clear();
        resetBudget();
        // The fixed-size opcodes carry no size word; the next command draws the same rectangle
        // with its size spelled out.
        gp0({c.opcode << 24 | 0x123456, position(5, 6), 0x0000AB12});
        texturedRect(0x64, 0x123456, 5, 6, 0x0000AB12, c.side, c.side);
        // Stops the test here on a wrong count, since the lines below index both entries.
        ASSERT_EQ(gCalls.size(), 2u);
        EXPECT_EQ(gCalls[0].slot, gCalls[1].slot);
        EXPECT_EQ(gCalls[0].w, c.side);
        EXPECT_EQ(gCalls[0].h, c.side);
        EXPECT_EQ(gCalls[0].u, gCalls[1].u);
        EXPECT_EQ(gCalls[0].v, gCalls[1].v);
        EXPECT_EQ(spent(), 2 * (kRunnerCost + kCommandCost));  // 15-bit: no CLUT
    }
}

TEST_F(TexturedRectangles, FourBitClutLoadsOnTagMiss) {
    for (int i = 0; i < 16; ++i) setPixel(32 + i, 3, static_cast<std::uint16_t>(0x100 + i));
    // The CLUT halfword holds the row from bit 6 up and the column in units of 16 below it: row 3,
    // column 2 * 16 = 32, where the pixels above were put.
    const std::uint32_t clut = (3 << 6) | 2;
    gp0({drawMode(0, 0)});
    resetBudget();
    texturedRect(0x64, 0x808080, 0, 0, clut << 16, 1, 1);
    // Loading costs one per entry, 16 for a 4-bit texture.
    EXPECT_EQ(spent(), kRunnerCost + kCommandCost + 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.ClutCache[i], 0x100 + i);
    EXPECT_EQ(s.ClutCacheTag, clut);

    // Same halfword (bit 15 ignored): no reload even though VRAM under it changed.
    setPixel(32, 3, 0x7777);
    resetBudget();
    texturedRect(0x64, 0x808080, 0, 0, (clut | 0x8000) << 16, 1, 1);
    EXPECT_EQ(spent(), kRunnerCost + kCommandCost);
    EXPECT_EQ(s.ClutCache[0], 0x100);

    // After GP0 0x01 it is read again.
    gp0({0x01000000});
    texturedRect(0x64, 0x808080, 0, 0, clut << 16, 1, 1);
    EXPECT_EQ(s.ClutCache[0], 0x7777);
}

// Each pixel of row 9 holds its own column number, so a cache entry tells where it was read from.
// Starting at column 63 * 16 = 1008, entries 0 to 15 come from columns 1008 to 1023 and entries 16
// to 255 from columns 0 to 239 of the same row.
TEST_F(TexturedRectangles, EightBitClutWrapsWithinItsRowAndLoadsOnce) {
    for (int x = 0; x < kVramWidth; ++x) setPixel(x, 9, static_cast<std::uint16_t>(x));
    const std::uint32_t clut = (9 << 6) | 63;  // column 1008
    gp0({drawMode(0, 1)});
    resetBudget();
    texturedRect(0x64, 0x808080, 0, 0, clut << 16, 1, 1);
    EXPECT_EQ(spent(), kRunnerCost + kCommandCost + 256);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.ClutCache[i], 1008 + i);
    for (int i = 16; i < 256; ++i) EXPECT_EQ(s.ClutCache[i], i - 16);
    // Bit 16 of the tag marks a 256-entry load, above the CLUT halfword.
    EXPECT_EQ(s.ClutCacheTag, clut | 0x10000);

    resetBudget();
    texturedRect(0x64, 0x808080, 0, 0, clut << 16, 1, 1);
    EXPECT_EQ(spent(), kRunnerCost + kCommandCost);
}

// A 4-bit load cannot serve an 8-bit texture; an 8-bit load holds all a 4-bit one reads.
TEST_F(TexturedRectangles, EightBitLoadServesFourBitsButNotTheOtherWayRound) {
    const std::uint32_t clut = (1 << 6) | 1;
    gp0({drawMode(0, 0)});
    texturedRect(0x64, 0x808080, 0, 0, clut << 16, 1, 1);
    gp0({drawMode(0, 1)});
    resetBudget();
    texturedRect(0x64, 0x808080, 0, 0, clut << 16, 1, 1);
    // The halfword is the same, but the tag lacks the 8-bit mark, so all 256 entries are loaded.
    EXPECT_EQ(spent(), kRunnerCost + kCommandCost + 256);
    gp0({drawMode(0, 0)});
    resetBudget();
    texturedRect(0x64, 0x808080, 0, 0, clut << 16, 1, 1);
    EXPECT_EQ(spent(), kRunnerCost + kCommandCost);
    // The 4-bit hit leaves the tag as it was, still marked as an 8-bit load.
    EXPECT_EQ(s.ClutCacheTag, clut | 0x10000);
}

// As on the console: an 8-bit sprite with CLUT attribute 0x2500, its CLUT row then filled
// white, then a 4-bit sprite with the same attribute shows the cached colours 1, 2, 3 ...
// (entry 0 is transparent), not white.
TEST_F(Rectangles, FourBitSpriteAfterAnEightBitOneShowsTheCachedClut) {
    constexpr std::uint32_t kClut = 0x2500;  // column 0, row 148
    for (int i = 0; i < 256; ++i) setPixel(i, 148, static_cast<std::uint16_t>(i));
    // 4-bit texels 0-15 on one row of the page at column 512.
    for (int i = 0; i < 4; ++i)
        setPixel(512 + i, 0, static_cast<std::uint16_t>((4 * i) | (4 * i + 1) << 4 | (4 * i + 2) << 8 | (4 * i + 3) << 12));
    // The added 8 selects the texture page at column 8 * 64 = 512. Each halfword there holds four
    // texels, the leftmost in the lowest bits, so the second one is 0x7654.
    gp0({drawMode(0, 1) | 8});
    // A single pixel is enough: the load brings in all 256 entries, whatever the size of the
    // sprite.
    gp0({0x65000000, position(0, 200), kClut << 16, size(1, 1)});
    gp0({0x02FFFFFF, 148u << 16, size(256, 1)});
    // Makes sure the fill really replaced the CLUT row, or the check below would prove nothing
    // about the cache.
    ASSERT_EQ(pixel(5, 148), 0x7FFF);
    gp0({drawMode(0, 0) | 8});
    gp0({0x65000000, position(0, 300), kClut << 16, size(16, 1)});
    // Entry i holds the value i. Texel 0 is not drawn, and the pixel there is 0 from the start, so
    // the same comparison holds for it.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pixel(i, 300), i) << "texel " << i;
}

TEST_F(TexturedRectangles, FifteenBitAndEmptyRectanglesStillTakeTheirCommandPath) {
    // 15-bit: the CLUT field is ignored.
    gp0({drawMode(0, 2)});
    texturedRect(0x64, 0x808080, 0, 0, 0x12340000, 1, 1);
    // The tag is still invalid, so no CLUT load took place.
    EXPECT_EQ(s.ClutCacheTag, kInvalidTag);
    // A zero-size 4-bit rectangle loads its CLUT and costs the command.
    gp0({drawMode(0, 0)});
    resetBudget();
    // The CLUT is loaded before the empty size ends the command, so 16 is charged and the tag
    // becomes 5 although there is nothing to draw.
    texturedRect(0x64, 0x808080, 0, 0, 0x00050000, 0, 0);
    EXPECT_EQ(spent(), kRunnerCost + kCommandCost + 16);
    EXPECT_EQ(s.ClutCacheTag, 5u);
}

using TexturedSpriteSlots = Rectangles;

TEST_F(TexturedSpriteSlots, EmptySlotDrawsNothing) {
    TexturedSpriteDrawer& slot =
        texturedSpriteDrawer(Blend::Opaque, false, TextureDepth::Bits15, 0, TexelColour::Raw);
    // Empties the slot and keeps its drawer. It is put back before the checks, because the table
    // outlives this test.
    const TexturedSpriteDrawer saved = std::exchange(slot, nullptr);
    gp0({0x65000000u, 0u, 0u, 0x00100010u});
    slot = saved;
    EXPECT_EQ(countOtherThan(0), 0);
    // The command has taken all four of its words, so none is left to be read as the start of the
    // next one.
    EXPECT_EQ(s.BlitterFIFO.in_count, 0u);
}

}  // namespace
}  // namespace psx::gpu
