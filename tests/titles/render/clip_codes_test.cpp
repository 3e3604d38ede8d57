// The clip bytes of the first title's terrain vertices: which screen edges each projected vertex
// lies on or beyond, against the title's own viewport and a widened one.

#include "titles/orvik1/render/clip_codes.hpp"

#include <gtest/gtest.h>

#include "tests/titles/render/render_machine.hpp"

namespace {

using namespace orvik1::terrain;
using render_test::RenderMachine;

// Top and bottom are packed like a vertex word, with y in the upper half and x in the lower, while
// left and right are plain x values. So top is row 1 at x 0 and bottom is row 256 at x 0.
constexpr orvik::ScreenBounds kViewport{.left = 0, .right = 512, .top = 0x00010000, .bottom = 0x01000000};
// Both sides move out by 170 (0 - 170 and 512 + 170); the rows stay the same.
constexpr orvik::ScreenBounds kWidened{.left = -170, .right = 682, .top = 0x00010000, .bottom = 0x01000000};

// The cast through 16 unsigned bits keeps a negative x out of the y half: (-1, 0) packs to
// 0x0000FFFF, where sign extension would fill the upper half with ones.
constexpr std::uint32_t screenWord(std::int16_t x, std::int16_t y) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16 | static_cast<std::uint16_t>(x);
}

TEST(ClipCodes, EachEdgeCountsFromItsBoundOn) {
    struct Case {
        const char* name;
        std::uint32_t word;
        orvik::ScreenBounds bounds;
        std::uint8_t code;
    };
    // Cases sit on a bound and one step inside it, since a vertex exactly on an edge already
    // counts as clipped. At x -32768 the left difference is -32598, but the right one, -33450,
    // wraps to 32086, so both bits are set.
    const Case cases[] = {
        {"inside", screenWord(100, 100), kViewport, 0},
        {"on the top row at x 0", screenWord(0, 1), kViewport, kClipTop | kClipLeft},
        // Top is compared with the whole word, so x to the right of 0 lifts it off the top row.
        {"on the top row at x 5", screenWord(5, 1), kViewport, 0},
        {"above the top", screenWord(5, 0), kViewport, kClipTop},
        {"left of 0 on row 0", screenWord(-1, 0), kViewport, kClipTop | kClipLeft},
        {"on the bottom row", screenWord(5, 256), kViewport, kClipBottom},
        {"one row above the bottom", screenWord(5, 255), kViewport, 0},
        {"on the right edge", screenWord(512, 100), kViewport, kClipRight},
        {"one left of the right edge", screenWord(511, 100), kViewport, 0},
        {"below and right", screenWord(600, 300), kViewport, kClipBottom | kClipRight},
        {"widened left edge", screenWord(-170, 100), kWidened, kClipLeft},
        {"inside the widened left edge", screenWord(-169, 100), kWidened, 0},
        {"widened right edge", screenWord(682, 100), kWidened, kClipRight},
        {"past the narrow right edge, inside the widened", screenWord(600, 100), kWidened, 0},
        // The x differences are 16-bit: far past either widened edge wraps round to the other.
        {"x -32768", screenWord(-32768, 100), kWidened, kClipLeft | kClipRight},
        {"x 32767", screenWord(32767, 100), kWidened, kClipLeft | kClipRight},
    };
    for (const Case& c : cases) EXPECT_EQ(clipCode(c.word, c.bounds), c.code) << c.name;
}

TEST(ClipCodes, MarksTheCountedEntriesOnlyAndOnlyTheirClipByte) {
    RenderMachine m;
    // The fourth word would earn top and left bits if it were processed, so running past the count
    // of 3 would show.
    const std::uint32_t words[] = {screenWord(100, 100), screenWord(-5, 50), screenWord(700, 300), screenWord(0, 0)};
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t entry = kVertexEntries + kVertexEntrySize * i;
        m.poke(entry, words[i]);
        m.poke(entry + 4, 0x11111111);
        m.poke(entry + 8, 0x22222222);
        // The clip byte is the top byte of this word. Seeding it with 0xAA shows that a code of 0
        // is really written, not just left alone.
        m.poke(entry + 12, 0xAA333333);
    }
    markClipCodes(m.writer, kViewport, 3);
    const std::uint8_t expected[] = {0, kClipLeft, kClipBottom | kClipRight};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::uint32_t entry = kVertexEntries + kVertexEntrySize * i;
        EXPECT_EQ(m.peek(entry), words[i]) << i;
        EXPECT_EQ(m.peek(entry + 4), 0x11111111u) << i;
        EXPECT_EQ(m.peek(entry + 8), 0x22222222u) << i;
        // The low 24 bits must survive beneath the new code.
        EXPECT_EQ(m.peek(entry + 12), static_cast<std::uint32_t>(expected[i]) << 24 | 0x333333) << i;
    }
    EXPECT_EQ(m.peek(kVertexEntries + kVertexEntrySize * 3 + 12), 0xAA333333u) << "past the count";
}

}  // namespace
