// The GTE colour operations on the machine's GTE: the far colour, one depth-cued colour, and the
// list fade, which fades every colour but the last word of its span and nothing of a short span.

#include "titles/orvik/render/colour_fade.hpp"

#include <gtest/gtest.h>

#include "tests/titles/render/render_machine.hpp"

namespace {

using render_test::RenderMachine;

constexpr std::uint32_t kList = 0x80100000, kOut = 0x80100100, kGuard = 0xA5A5A5A5;
constexpr std::uint32_t kFar = 0x00102030;  // R 0x30, G 0x20, B 0x10

TEST(ColourFade, FarColourTakesEachChannelInGteUnits) {
    RenderMachine m;
    m.gte().setFarColour(0xFF102030);
    EXPECT_EQ(m.gte().readControl(21), 0x300u);
    EXPECT_EQ(m.gte().readControl(22), 0x200u);
    EXPECT_EQ(m.gte().readControl(23), 0x100u);
}

TEST(ColourFade, DepthCueMovesTheColourTowardsTheFarColour) {
    RenderMachine m;
    struct Case {
        std::int32_t weight;
        std::uint32_t expected;
    };
    // The code byte of the colour rides along; 2048 is half-way.
    for (const Case c : {Case{0, 0x3C405060}, Case{4096, 0x3C102030}, Case{2048, 0x3C283848}})
        EXPECT_EQ(orvik::depthCueColour(m.core, {.farColour = kFar, .colour = 0x3C405060, .weight = c.weight}),
                  c.expected)
            << c.weight;
    // The far colour's top byte is not masked off the blue channel.
    orvik::depthCueColour(m.core, {.farColour = 0xAB102030, .colour = 0, .weight = 0});
    EXPECT_EQ(m.gte().readControl(23), 0xAB102u);
}

struct FadeMachine : RenderMachine {
    FadeMachine() {
        for (std::uint32_t i = 0; i < 8; ++i) poke(kList + 4 * i, 0x30405060 + 0x010101 * i);
        for (std::uint32_t i = 0; i < 8; ++i) poke(kOut + 4 * i, kGuard);
        gte().setFarColour(kFar);
    }
    std::uint32_t faded(std::uint32_t colour) {
        return orvik::depthCueColour(core, {.farColour = kFar, .colour = colour, .weight = 1024});
    }
};

TEST(ColourFade, ListFadesAllButTheLastWordOfItsSpan) {
    for (const std::uint32_t colours : {1u, 3u}) {
        FadeMachine m;
        EXPECT_EQ(orvik::fadeColourList(m.writer, m.core, kList, kList + 4 * (colours + 1), 1024, kOut),
                  kOut + 4 * colours);
        for (std::uint32_t i = 0; i < colours; ++i) EXPECT_EQ(m.peek(kOut + 4 * i), m.faded(m.peek(kList + 4 * i)));
        EXPECT_EQ(m.peek(kOut + 4 * colours), kGuard) << colours;
    }
}

TEST(ColourFade, ShortSpanFadesNothing) {
    // An empty list as the callers form it: list .. list + 8n + 4 with n = 0.
    for (const std::uint32_t end : {kList + 4, kList, kList + 2}) {
        FadeMachine m;
        EXPECT_EQ(orvik::fadeColourList(m.writer, m.core, kList, end, 1024, kOut), kOut);
        EXPECT_EQ(m.peek(kOut), kGuard) << std::hex << end;
    }
}

TEST(ColourFade, FadeWithARecordLoadsItsFarColourWords) {
    FadeMachine m;
    constexpr std::uint32_t kFarWords = 0x80100200;
    m.poke(kFarWords, 0x300);
    m.poke(kFarWords + 4, 0x200);
    m.poke(kFarWords + 8, 0x100);
    m.gte().setFarColour(0);
    EXPECT_EQ(
        orvik::fadeColourListWith(m.writer, m.core, {.farColour = kFarWords, .output = kOut}, kList, kList + 8, 1024),
        kOut + 4);
    EXPECT_EQ(m.peek(kOut), m.faded(m.peek(kList)));
}

}  // namespace
