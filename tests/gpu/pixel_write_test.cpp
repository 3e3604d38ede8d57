#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "gpu/pixel_write.hpp"
#include "gpu/rectangle_drawer.hpp"
#include "tests/gpu/draw_fixture.hpp"

namespace psx::gpu {
namespace {

int channel(std::uint32_t pixel, int c) { return static_cast<int>((pixel >> (5 * c)) & 31); }

// The blend of one 5-bit channel as the console defines it, the oracle of the packed forms.
int blendChannel(Blend blend, int b, int f) {
    switch (blend) {
    case Blend::Average: return (b + f) >> 1;
    case Blend::Add: return std::min(b + f, 31);
    case Blend::Subtract: return std::max(b - f, 0);
    case Blend::AddQuarter: return std::min(b + (f >> 2), 31);
    case Blend::Opaque: break;
    }
    return f;
}

std::uint32_t blendReference(Blend blend, std::uint32_t b, std::uint32_t f) {
    std::uint32_t result = 0;
    for (int c = 0; c < 3; ++c) result |= static_cast<std::uint32_t>(blendChannel(blend, channel(b, c), channel(f, c))) << (5 * c);
    return result;
}

template <Blend B>
std::uint32_t blendPacked(std::uint32_t b, std::uint32_t f) {
    return blendWords<B>(b, prepareSource<B>(f));
}

TEST(SemiTransparency, PackedFormsMatchThePerChannelRules) {
    struct Mode {
        Blend blend;
        std::uint32_t (*packed)(std::uint32_t, std::uint32_t);
    };
    const Mode modes[] = {{Blend::Average, blendPacked<Blend::Average>},
                          {Blend::Add, blendPacked<Blend::Add>},
                          {Blend::Subtract, blendPacked<Blend::Subtract>},
                          {Blend::AddQuarter, blendPacked<Blend::AddQuarter>}};
    // Every pair of channel values, each in every channel position, plus random words.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::uint32_t b = 0; b < 32; ++b)
        for (std::uint32_t f = 0; f < 32; ++f)
            pairs.push_back({b | (31 - b) << 5 | b << 10, f | f << 5 | (31 - f) << 10});
    std::mt19937 random(1234);
    for (int i = 0; i < 50000; ++i) pairs.push_back({random() & 0x7FFF, random() & 0x7FFF});

    for (const Mode& mode : modes) {
        for (const auto& [b, f] : pairs) {
            ASSERT_EQ(mode.packed(b, f), blendReference(mode.blend, b, f))
                << "mode " << static_cast<int>(mode.blend) - 1 << " B " << std::hex << b << " F " << f;
        }
    }
}

TEST(SemiTransparency, WorkedValues) {
    const std::uint32_t white = rgb15(0xFFFFFF);
    EXPECT_EQ(white, 0x7FFFu);
    EXPECT_EQ(blendPacked<Blend::Average>(0, white), 0x3DEFu);     // 15 in every channel
    EXPECT_EQ(blendPacked<Blend::AddQuarter>(0, white), 0x1CE7u);  // 7 in every channel
    // Subtracting a larger source channel gives 0 there; the others keep B - F.
    EXPECT_EQ(blendPacked<Blend::Subtract>(10 | 20 << 5 | 30 << 10, 12 | 5 << 5 | 1 << 10), 0u | 15 << 5 | 29 << 10);
}

TEST(PixelWriteRule, MaskTestAndMaskSet) {
    struct Case {
        bool maskTest;
        std::uint32_t destination, maskSetOr, expected;
    };
    // Opaque source 0x1234 throughout.
    const Case cases[] = {
        {false, 0x0000, 0x0000, 0x1234},
        {false, 0x8000, 0x0000, 0x1234},  // no test: the protected bit is ignored
        {false, 0x0000, 0x8000, 0x9234},
        {true, 0x0000, 0x8000, 0x9234},
        {true, 0x8001, 0x0000, 0x8001},  // protected pixel stays exactly as it is
        {true, 0x8001, 0x8000, 0x8001},
        {true, 0x7FFF, 0x0000, 0x1234},
    };
    for (const Case& c : cases) {
        const std::uint32_t written = c.maskTest
                                          ? writtenValue<Blend::Opaque, true>(c.destination, 0x1234u, c.maskSetOr)
                                          : writtenValue<Blend::Opaque, false>(c.destination, 0x1234u, c.maskSetOr);
        EXPECT_EQ(written, c.expected) << std::hex << "destination " << c.destination << " mask set " << c.maskSetOr;
    }
}

TEST(PixelWriteRule, BlendNeverSeesTheDestinationMaskBit) {
    // Averaging with a destination whose bit 15 is set: bit 15 of the result is the mask set.
    const std::uint32_t source = rgb15(0xFFFFFF);
    const auto average = writtenValue<Blend::Average, false, std::uint32_t>;
    EXPECT_EQ(average(0x8000u, source, 0u), 0x3DEFu);
    EXPECT_EQ(average(0x8000u, source, 0x8000u), 0xBDEFu);
    const auto add = writtenValue<Blend::Add, false, std::uint32_t>;
    EXPECT_EQ(add(0xFFFFu, source, 0u), 0x7FFFu);
}

TEST(PixelWriteRule, ColourWordToFifteenBits) {
    EXPECT_EQ(rgb15(0xFF000000), 0u);  // the opcode byte is ignored
    EXPECT_EQ(rgb15(0x00FFFFFF), 0x7FFFu);
    EXPECT_EQ(rgb15(0x00102030), 0x30u >> 3 | (0x20u >> 3) << 5 | (0x10u >> 3) << 10);
    EXPECT_EQ(rgb15(0x00070707), 0u);  // truncated, not rounded
}

// Lane-group writing must give what pixel-by-pixel writing gives, for every instance, every
// count around the group sizes and destinations with and without the mask bit.
template <Blend B, bool MaskTest>
void expectSpanMatchesPixels() {
    std::mt19937 random(99);
    for (int count = 0; count <= 25; ++count) {
        std::array<std::uint16_t, 32> span{}, pixels{};
        for (auto& p : span) p = static_cast<std::uint16_t>(random());
        pixels = span;
        const std::uint32_t source = prepareSource<B>(random() & 0x7FFF);
        const std::uint32_t maskSetOr = (count & 1) ? kMaskBit : 0;
        writeSpan<B, MaskTest>(span.data() + 1, count, source, maskSetOr);
        for (int i = 1; i <= count; ++i) writePixel<B, MaskTest>(pixels[i], source, maskSetOr);
        ASSERT_EQ(span, pixels) << "blend " << static_cast<int>(B) << " mask test " << MaskTest << " count " << count;
    }
}

TEST(PixelWriteRule, LaneGroupsMatchPixelByPixel) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (expectSpanMatchesPixels<static_cast<Blend>(I / 2), (I % 2) == 1>(), ...);
    }(std::make_index_sequence<kBlendKinds * 2>{});
}

using testing::DrawFixture;
using PixelRules = DrawFixture;

TEST_F(PixelRules, DrawingAreaIsBoundedToVram) {
    s.ClipX0 = -5;
    s.ClipY0 = 2;
    s.ClipX1 = 5000;
    s.ClipY1 = 1023;
    const DrawingArea area = drawingArea(s);
    EXPECT_EQ(area.x0, 0);
    EXPECT_EQ(area.y0, 2);
    EXPECT_EQ(area.x1, 1023);
    EXPECT_EQ(area.y1, 1023);
    EXPECT_TRUE(area.contains(1023, 2));
    EXPECT_FALSE(area.contains(1024, 2));
    EXPECT_FALSE(area.contains(0, 1));
}

TEST_F(PixelRules, InterlaceSkip) {
    struct Case {
        std::uint32_t displayMode;
        std::uint8_t dfe;
        std::uint32_t yStart;
        std::uint8_t field;
        bool skipsEven, skipsOdd;
    };
    const Case cases[] = {
        {0x24, 0, 0, 0, true, false},  // only odd lines drawn
        {0x24, 0, 0, 1, false, true},  // only even lines drawn
        {0x24, 0, 1, 0, false, true},  // the display start moves the parity
        {0x24, 0, 1, 1, true, false},
        {0x24, 1, 0, 0, false, false},  // drawing to the displayed field allowed
        {0x04, 0, 0, 0, false, false},  // interlace without 480 lines
        {0x20, 0, 0, 0, false, false},
        {0xFF, 0, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        s.DisplayMode = c.displayMode;
        s.dfe = c.dfe;
        s.DisplayFB_YStart = c.yStart;
        s.field_ram_readout = c.field;
        const InterlaceSkip skip = interlaceSkip(s);
        EXPECT_EQ(skip.skips(10), c.skipsEven) << "mode " << c.displayMode << " start " << c.yStart;
        EXPECT_EQ(skip.skips(11), c.skipsOdd) << "mode " << c.displayMode << " start " << c.yStart;
        EXPECT_EQ(skip.skips(522), c.skipsEven);  // drawing rows past 511 keep their parity
    }
}

TEST_F(PixelRules, DitherRows) {
    // Off: the neutral row, v >> 3, for every pixel.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(ditherRow(s, false, x, 1)[102], 12);
    // On, row 1 adds 2, -2, 3, -1 before the shift.
    const int expected[] = {13, 12, 13, 12};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(ditherRow(s, true, x + 4, 5)[102], expected[x]);
    EXPECT_EQ(ditheredRgb15(ditherRow(s, true, 0, 1), 102, 102, 102), 13u | 13 << 5 | 13 << 10);
}

}  // namespace
}  // namespace psx::gpu
