/*
 * Tests the functions that turn GP0 fill and copy words into record entries, and the one that
 * moves a packet's vertices sideways. Tables of hand-worked cases pin the masking, rounding and
 * sub-pixel rules. For fills and copies a second test sends the same words to the software GPU and
 * compares all of VRAM with the rectangle the entry describes, so the entry is held to what is
 * really drawn. The packet shift is checked against a list of the words that may change.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "decode_fixture.hpp"
#include "present/record/command_decode.hpp"
#include "present/record/frame_record.hpp"

namespace {

using namespace present_test;
using psx::present::DrawState;
using psx::present::RecordCopy;
using psx::present::RecordFill;
using psx::present::SubPixel;
using psx::present::WordCompanion;

// Packs without masking, unlike position() in the fixture, so a case can set bits above a field:
// xy(0x400, 0x200) has a width and height whose masked bits are all 0.
constexpr std::uint32_t xy(std::uint32_t x, std::uint32_t y) { return y << 16 | x; }

struct FillCase {
    const char* what;
    std::uint32_t words[3];
    // Goes into the draw state, and the entry must carry the same value.
    std::int32_t skipField;
    RecordFill expected;
};

void PrintTo(const FillCase& c, std::ostream* out) { *out << c.what; }

// The x start rounds down to a multiple of 16 and the width rounds up: x 0x1F gives 16 and width
// 17 gives 32. A width of 0x3FF therefore becomes 1024, while the height stays 511. For the colour
// 0x87F80F, red 0x0F gives 1, green 0xF8 gives 31 and blue 0x87 gives 16, each after dropping
// three bits.
const FillCase kFillCases[] = {
    {"white fill at the far corner", {0x02FFFFFF, xy(0x3FF, 0x1FF), xy(0x3FF, 0x1FF)}, -1,
     {.x = 1008, .y = 511, .width = 1024, .height = 511, .color = 0x7FFF, .skipField = -1}},
    {"width and height 0", {0x02000000, xy(0, 0), xy(0, 0)}, 1,
     {.x = 0, .y = 0, .width = 0, .height = 0, .color = 0, .skipField = 1}},
    {"width 1 rounds up to a block", {0x02000000, xy(5, 7), xy(1, 1)}, 0,
     {.x = 0, .y = 7, .width = 16, .height = 1, .color = 0, .skipField = 0}},
    {"width 16 stays", {0x02000000, xy(0x10, 0), xy(16, 2)}, -1, {.x = 16, .width = 16, .height = 2}},
    {"width 17 takes two blocks", {0x02000000, xy(0x1F, 0), xy(17, 2)}, -1, {.x = 16, .width = 32, .height = 2}},
    {"bits past the masks are ignored", {0x02000000, 0xFE05FC2A, xy(0xFC00, 0xFE00)}, -1,
     {.x = 0x20, .y = 5, .width = 0, .height = 0}},
    {"colour keeps the top five bits of each channel", {0x0287F80F, xy(0, 0), xy(16, 16)}, -1,
     {.width = 16, .height = 16, .color = 1 | 31 << 5 | 16 << 10}},
};

// Empty because it only carries the parameter. The plain TEST of the same name below does not use
// this class; the parameterised cases run under the prefix Fills.
class MakeFillEntry : public ::testing::TestWithParam<FillCase> {};

TEST_P(MakeFillEntry, TakesBlocksRowsAndTheFifteenBitColour) {
    const FillCase& c = GetParam();
    DrawState state;
    state.skipField = c.skipField;
    state.offsetX = 100;  // a fill carries no offset
    EXPECT_EQ(psx::present::makeFillEntry(c.words, state), c.expected);
}

// caseName turns every character that is not a letter or digit into an underscore, as test names
// need, so two descriptions must not differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Fills, MakeFillEntry, ::testing::ValuesIn(kFillCases),
                         [](const auto& info) { return caseName(info.param.what); });

// The fill's rectangle, wrapped at the right and bottom edges, is exactly what the software GPU fills.
TEST(MakeFillEntry, CoversWhatTheDeviceFillsWrappedAtTheEdges) {
    DeviceRun run;
    // The fixed seed makes each run test the same forty fills, and the braces around the words fix
    // the order in which the random numbers are drawn.
    std::mt19937 random(2);
    for (int i = 0; i < 40; ++i) {
        auto word = [&] { return static_cast<std::uint32_t>(random()); };
        // The first twenty fills keep width and height below 64, so that much of VRAM stays
        // outside them; the rest use all the bits, which also tests large sizes and the masking of
        // high bits.
        const std::uint32_t words[3] = {0x02000000 | (word() & 0xFFFFFF), word(), word() & (i < 20 ? 0x003F003F : ~0u)};
        const RecordFill fill = psx::present::makeFillEntry(words, DrawState{});
        // Flipping bit 15 makes the background differ from the fill colour whatever that colour
        // is, so a pixel shows whether it was filled.
        const std::uint16_t background = fill.color ^ 0x8000;
        run.clear(background);
        run.gp0(std::span<const std::uint32_t>(words));
        for (int y = 0; y < psx::gpu::kVramHeight; ++y) {
            for (int x = 0; x < psx::gpu::kVramWidth; ++x) {
                // Masking the distance from the corner handles the wrap: with x 1008 and width 32,
                // column 4 gives (4 - 1008) & 0x3FF = 20, which is inside.
                const bool inside = ((x - fill.x) & 0x3FF) < fill.width && ((y - fill.y) & 0x1FF) < fill.height;
                ASSERT_EQ(run.pixel(x, y), inside ? fill.color : background)
                    << "fill " << i << " pixel " << x << "," << y;
            }
        }
    }
}

// A companion that is present, with depth 0, since the copy cases look only at x and y.
WordCompanion at(float x, float y) { return companion(x, y, 0); }

// The companions line up with the words by index: command, source, target, size. The list may be
// shorter than the words, or empty.
struct CopyCase {
    const char* what;
    std::uint32_t words[4];
    std::vector<WordCompanion> companions;
    bool maskSet, maskCheck;
    RecordCopy expected;
};

void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.what; }

// Leaves the bucket unset, which is also what makeCopyEntry must return.
RecordCopy copyOf(std::int32_t srcX, std::int32_t srcY, std::int32_t dstX, std::int32_t dstY, std::int32_t width,
                  std::int32_t height, bool maskSet = false, bool maskCheck = false, SubPixel srcSub = {},
                  SubPixel dstSub = {}, SubPixel sizeSub = {}) {
    RecordCopy copy;
    copy.srcX = srcX;
    copy.srcY = srcY;
    copy.dstX = dstX;
    copy.dstY = dstY;
    copy.width = width;
    copy.height = height;
    copy.maskSet = maskSet;
    copy.maskCheck = maskCheck;
    copy.srcSub = srcSub;
    copy.dstSub = dstSub;
    copy.sizeSub = sizeSub;
    return copy;
}

// A sub offset is the companion minus the decoded value: 10.5 - 10 gives 0.5 and 19.25 - 20 gives
// -0.75. A difference of a whole pixel, such as 31.0 against 30, is dropped to 0. Size 0 is
// decoded first, so its companion 1023.5 is measured from 1024 and gives -0.5.
const CopyCase kCopyCases[] = {
    {"positions and sizes keep their bits", {0x80000000, 0xFFFFFFFF, 0xFFFFFFFF, xy(0x3FF, 0x1FF)}, {}, true, false,
     copyOf(1023, 511, 1023, 511, 1023, 511, true)},
    {"size 0 is the whole of VRAM", {0x80000000, xy(1, 2), xy(3, 4), 0}, {}, false, true,
     copyOf(1, 2, 3, 4, 1024, 512, false, true)},
    {"size bits past the mask count as 0", {0x9FFFFFFF, 0, 0, xy(0x400, 0x200)}, {}, false, false,
     copyOf(0, 0, 0, 0, 1024, 512)},
    {"companions give sub offsets below one pixel",
     {0x80000000, xy(10, 20), xy(30, 40), xy(16, 8)},
     {at(0, 0), at(10.5f, 19.25f), at(31.0f, 40.25f), at(15.5f, 8.75f)}, false, false,
     copyOf(10, 20, 30, 40, 16, 8, false, false, {0.5f, -0.75f}, {0.0f, 0.25f}, {-0.5f, 0.75f})},
    {"the size companion of size 0 is held against 1024 and 512",
     {0x80000000, xy(0, 0), xy(0, 0), 0},
     {at(0, 0), at(0, 0), at(0, 0), at(1023.5f, 511.75f)}, false, false,
     copyOf(0, 0, 0, 0, 1024, 512, false, false, {}, {}, {-0.5f, -0.25f})},
    {"words without a companion give zeros",
     {0x80000000, xy(10, 20), xy(30, 40), xy(16, 8)},
     {at(0, 0), at(10.5f, 20.5f), WordCompanion{.x = 30.5f, .y = 40.5f}}, false, false,
     copyOf(10, 20, 30, 40, 16, 8, false, false, {0.5f, 0.5f})},
};

class MakeCopyEntry : public ::testing::TestWithParam<CopyCase> {};

TEST_P(MakeCopyEntry, TakesTheRectanglesMaskBitsAndSubOffsets) {
    const CopyCase& c = GetParam();
    DrawState state;
    state.maskSet = c.maskSet;
    state.maskCheck = c.maskCheck;
    const RecordCopy copy = psx::present::makeCopyEntry(c.words, c.companions, state);
    EXPECT_EQ(copy, c.expected);
    EXPECT_FALSE(copy.bucket.has_value());
}

INSTANTIATE_TEST_SUITE_P(Copies, MakeCopyEntry, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return caseName(info.param.what); });

// The copy's rectangles, wrapped at the edges, are exactly what the software GPU copies.
TEST(MakeCopyEntry, MovesWhatTheDeviceCopiesWrappedAtTheEdges) {
    struct Case {
        const char* what;
        std::uint32_t source, target, size;
    };
    // In the last case columns 1020 to 1043 wrap to 0 to 19 and rows 500 to 519 wrap to 0 to 7. No
    // source overlaps its target, so the expected pixels do not depend on the order in which the
    // device copies.
    const Case cases[] = {
        {"width 0 copies whole rows", xy(0, 10), xy(0, 300), xy(0, 2)},
        {"height 0 copies whole columns", xy(0, 0), xy(100, 0), xy(16, 0)},
        {"source and target wrap", xy(1016, 508), xy(500, 100), xy(16, 8)},
        {"target wraps both ways", xy(100, 100), xy(1020, 500), xy(24, 20)},
    };
    DeviceRun run;
    // Neighbouring pixels differ, so a copy that is off by one shows up. Bit 15 stays clear
    // everywhere.
    auto pattern = [](int x, int y) { return static_cast<std::uint16_t>((x * 7 + y * 1031) & 0x7FFF); };
    for (const Case& c : cases) {
        // Painted again for each case, because the copy before it has changed VRAM.
        for (int y = 0; y < psx::gpu::kVramHeight; ++y)
            for (int x = 0; x < psx::gpu::kVramWidth; ++x) run.setPixel(x, y, pattern(x, y));
        const std::uint32_t words[4] = {0x80000000, c.source, c.target, c.size};
        const RecordCopy copy = psx::present::makeCopyEntry(words, {}, DrawState{});
        run.gp0(std::span<const std::uint32_t>(words));
        for (int y = 0; y < psx::gpu::kVramHeight; ++y) {
            for (int x = 0; x < psx::gpu::kVramWidth; ++x) {
                const int dx = (x - copy.dstX) & 0x3FF, dy = (y - copy.dstY) & 0x1FF;
                const bool inside = dx < copy.width && dy < copy.height;
                // For the last case, pixel (3, 2) has dx 7 and dy 14, so it must hold the pattern
                // of (107, 114). Pixels outside must keep their own pattern.
                const std::uint16_t expected = inside ? pattern((copy.srcX + dx) & 0x3FF, (copy.srcY + dy) & 0x1FF)
                                                      : pattern(x, y);
                ASSERT_EQ(run.pixel(x, y), expected) << c.what << " pixel " << x << "," << y;
            }
        }
    }
}

// vertexWords holds indices into the packet, not into the vertices of one command.
struct ShiftCase {
    const char* what;
    std::vector<std::uint32_t> packet;
    std::int16_t delta;
    std::vector<std::size_t> vertexWords;  // empty and refused: nothing moves
    bool accepted = true;
};

void PrintTo(const ShiftCase& c, std::ostream* out) { *out << c.what; }

// Most filler words equal their own index, so a wrongly moved word is easy to spot. In the gouraud
// textured quad a vertex is followed by a texel and the next colour, hence every third word from
// 1. The refused packets that open with a complete 0x68 rectangle show that a bad command later on
// keeps the earlier vertex from moving as well.
const ShiftCase kShiftCases[] = {
    {"flat quad and a sprite",
     {command(0x28, 1, 2, 3), xy(10, 20), xy(30, 20), xy(10, 40), xy(30, 40), command(0x74, 1, 1, 1), xy(5, 6),
      texel(1, 2, 3)},
     3, {1, 2, 3, 4, 6}},
    {"flat textured quad", {command(0x2C, 0, 0, 0), 1, 2, 3, 4, 5, 6, 7, 8}, -7, {1, 3, 5, 7}},
    {"gouraud triangle", {command(0x30, 0, 0, 0), 1, 2, 3, 4, 5}, 100, {1, 3, 5}},
    {"gouraud textured quad", {command(0x3C, 0, 0, 0), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 1, {1, 4, 7, 10}},
    {"flat and gouraud lines", {command(0x40, 0, 0, 0), 1, 2, command(0x50, 0, 0, 0), 4, 5, 6}, 2, {1, 2, 4, 6}},
    {"variable rectangles keep their sizes", {command(0x60, 0, 0, 0), 1, 2, command(0x64, 0, 0, 0), 4, 5, 6}, 2,
     {1, 4}},
    {"state, fill and copy words stay",
     {0xE1000000, 0xE5000000, 0x02000000, xy(16, 16), xy(32, 32), 0x80000000, 1, 2, 3, 0x00000000, 0xA0000000, 1, 2}, 9,
     {}},
    {"an empty packet", {}, 5, {}},
    {"a packet that ends inside a quad", {command(0x68, 0, 0, 0), xy(1, 1), command(0x28, 0, 0, 0), 1, 2, 3}, 4, {},
     false},
    {"a flat poly-line", {command(0x68, 0, 0, 0), xy(1, 1), command(0x48, 0, 0, 0), 1, 2, 0x55555555}, 4, {}, false},
    {"a gouraud poly-line", {command(0x5A, 0, 0, 0), 1, 2, 3, 0x50005000}, 4, {}, false},
};

class ShiftPacketX : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftPacketX, MovesOnlyTheVertexWordsOrNothing) {
    const ShiftCase& c = GetParam();
    std::vector<std::uint32_t> packet = c.packet;
    EXPECT_EQ(psx::present::shiftPacketX(packet, c.delta), c.accepted);
    // Built from the untouched packet, so when vertexWords is empty the packet must come back
    // unchanged.
    std::vector<std::uint32_t> expected = c.packet;
    for (const std::size_t i : c.vertexWords) {
        // The cast wraps to 16 bits: x 1 moved by -7 becomes 0xFFFA.
        const auto x = static_cast<std::uint16_t>(static_cast<std::int32_t>(expected[i] & 0xFFFF) + c.delta);
        expected[i] = (expected[i] & 0xFFFF0000) | x;
    }
    EXPECT_EQ(packet, expected);
}

INSTANTIATE_TEST_SUITE_P(Packets, ShiftPacketX, ::testing::ValuesIn(kShiftCases),
                         [](const auto& info) { return caseName(info.param.what); });

// The carry must not reach y: 0xFFFF + 1 gives 0 under an unchanged 0xABCD. The second shift works
// on the result of the first, so the other vertex goes 2, 3, then -2, which is 0xFFFE.
TEST(ShiftPacketX, WrapsTheLowHalfword) {
    std::vector<std::uint32_t> packet = {command(0x68, 0, 0, 0), 0xABCDFFFF, command(0x68, 0, 0, 0), 0x00050002};
    ASSERT_TRUE(psx::present::shiftPacketX(packet, 1));
    EXPECT_EQ(packet[1], 0xABCD0000u);
    ASSERT_TRUE(psx::present::shiftPacketX(packet, -5));
    EXPECT_EQ(packet[1], 0xABCDFFFBu);
    EXPECT_EQ(packet[3], 0x0005FFFEu);
}

}  // namespace
