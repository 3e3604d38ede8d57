// TANDREL_PIXTRACE: the text it takes, and the lines that modulated instances print for every
// drawing of the named pixel. The environment is read when the knobs register, so the drawing
// runs in a child process that starts afresh with the variable set.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "gpu/raster/pixel_trace.hpp"
#include "tests/raster/raster_fixture.hpp"

namespace psx::gpu::testing {
namespace {

using enum Blend;
using enum TexelColour;
using enum TextureDepth;

TEST(PixelTraceText, ReadsXOrXCommaYAndNothingElse) {
    struct Case {
        std::string_view text;
        std::optional<std::pair<int, int>> target;  // nothing: refused
        bool off = false;
    } cases[] = {
        {"10,20", std::pair{10, 20}},
        {"10", std::pair{10, 0}},
        {"0,-7", std::pair{0, -7}},
        {"2147483647,-2147483648", std::pair{2147483647, -2147483647 - 1}},
        {"-5,3", std::nullopt, true},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {" 10,20", std::nullopt},
        {"10,", std::nullopt},
        {"10;20", std::nullopt},
        {"10,x", std::nullopt},
        {"10,20,30", std::nullopt},
        {"2147483648,0", std::nullopt},  // out of range is unreadable, never undefined
        {"1,99999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<PixelTraceTarget> parsed = parsePixelTrace(c.text);
        if (c.target) {
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(parsed->x, c.target->first) << c.text;
            EXPECT_EQ(parsed->y, c.target->second) << c.text;
        } else if (c.off) {
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(parsed->x, -1) << c.text;
        } else {
            EXPECT_FALSE(parsed.has_value()) << c.text;
        }
    }
}

class PixelTraceDrawing : public RasterFixture {
protected:
    static constexpr std::uint16_t kTexel = 0x4A52;  // 18 in every channel

    void SetUp() override {
        RasterFixture::SetUp();
        for (std::uint16_t& entry : s.ClutCache) entry = kTexel;
        texture(kTexel);
    }
    void texture(std::uint16_t texel) {
        for (int v = 0; v < 64; ++v)
            for (int u = 0; u < 64; ++u) setPixel(kCoordinatePageX + u, v, texel);
        gp0({0x01000000});
    }
    // Covers pixel (10, 20) unless moved, with colour (200, 100, 50).
    template <TriangleKind K>
    void drawOver(int dx = 0) {
        setPage(kCoordinatePageX, 0, static_cast<int>(K.depth));
        draw<K>(vertex(dx, 15, 0, 0, 200, 100, 50), vertex(dx + 30, 15, 30, 0, 200, 100, 50),
                vertex(dx, 40, 0, 25, 200, 100, 50));
    }
    // Every case that traces prints this line; the others print nothing.
    void drawEveryCase() {
        drawOver<texturedTriangle(Modulated, Bits15, Opaque, false)>();
        drawOver<texturedTriangle(Modulated, Bits8, Add, false)>();
        drawOver<texturedTriangle(Raw, Bits15, Opaque, false)>();
        drawOver<texturedTriangle(Modulated, Bits4, Opaque, false)>(40);  // elsewhere
        setPixel(10, 20, 0x8000);
        drawOver<texturedTriangle(Modulated, Bits15, Subtract, true)>();  // refused by the mask, traced
        texture(0);
        drawOver<texturedTriangle(Modulated, Bits15, Average, false)>();  // texel 0: nothing
        std::fflush(stderr);
    }

    // The next death test runs the test again in a new process, which reads the variable.
    static void withTrace(const char* value) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        setenv("TANDREL_PIXTRACE", value, 1);
    }
    void TearDown() override {
        unsetenv("TANDREL_PIXTRACE");
        RasterFixture::TearDown();
    }
};

constexpr const char* kTraceLine = "[pixtrace vuvoru] (10,20) texel=4A52 vcol=(200,100,50) mod=1DDC out5=(28,14,7)\n";

TEST_F(PixelTraceDrawing, EachModulatedDrawingOfThePixelPrintsOneLine) {
    withTrace("10,20");
    EXPECT_EXIT(
        {
            drawEveryCase();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Eq(std::string(kTraceLine) + kTraceLine + kTraceLine));
}

TEST_F(PixelTraceDrawing, UnreadableTextIsReportedOnceAndTracesNothing) {
    withTrace("10:20");
    EXPECT_EXIT(
        {
            drawEveryCase();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Truly([](const std::string& output) {
            const std::string refusal =
                " [gpu:error] TANDREL_PIXTRACE='10:20' is not a pixel position x,y; no pixel is traced\n";
            const std::size_t at = output.find(refusal);
            return at != std::string::npos && output.find(refusal, at + 1) == std::string::npos &&
                   output.find("[pixtrace") == std::string::npos;
        }));
}

TEST_F(PixelTraceDrawing, NegativeColumnIsOff) {
    withTrace("-10,20");
    EXPECT_EXIT(
        {
            drawEveryCase();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Eq(""));
}

}  // namespace
}  // namespace psx::gpu::testing
