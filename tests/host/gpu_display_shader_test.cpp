// The VRAM display pipeline on the machine's GPU: the displayed area of a VRAM texture turned
// into RGBA8 bytes, checked pixel by pixel against the conversion worked out on the CPU. The
// displayed rectangle is ringed with sentinel texels that no correct read can reach.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/host/gpu_target_draw.hpp"

namespace {

using psx::host::TextureSize;
using window_test::TargetDrawTest;
using window_test::TargetDraw;
using window_test::uniform_bytes;

constexpr std::uint32_t kVramWidth = 1024;
constexpr std::uint32_t kVramHeight = 512;
constexpr std::uint16_t kSentinel = 0x7FFF;  // white: none of the displayed pixels is
constexpr std::uint8_t kSentinelByte = 0xEE;

struct DisplayBlock {
    std::int32_t disp[4];
    std::int32_t fade[4];
    std::int32_t fmt[4];
    std::int32_t cols[4];
};

// The VRAM as the texture holds it: 2048 bytes a row, each word low byte first.
class Vram {
public:
    Vram() : bytes_(kVramWidth * kVramHeight * 2, 0) {}
    void setWord(std::uint32_t x, std::uint32_t y, std::uint16_t word) {
        bytes_[(y * kVramWidth + x) * 2] = static_cast<std::uint8_t>(word);
        bytes_[(y * kVramWidth + x) * 2 + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    std::uint16_t word(std::uint32_t x, std::uint32_t y) const {
        return static_cast<std::uint16_t>(bytes_[(y * kVramWidth + x) * 2] |
                                          bytes_[(y * kVramWidth + x) * 2 + 1] << 8);
    }
    std::uint8_t& byte(std::uint32_t n, std::uint32_t y) { return bytes_[y * kVramWidth * 2 + n]; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Channels from a small set whose 8-bit values lie far from a rounding edge.
constexpr std::array<std::uint16_t, 5> kLevels{0, 5, 10, 16, 31};

std::uint16_t pattern_word(std::uint32_t x, std::uint32_t y) {
    const std::uint16_t r = kLevels[(x + y) % 5];
    const std::uint16_t g = kLevels[(x * 2 + y) % 5];
    const std::uint16_t b = kLevels[(x + y * 3) % 4];
    return static_cast<std::uint16_t>(r | g << 5 | b << 10 | (x & 1) << 15);
}

std::uint8_t channel_byte(double value, std::int32_t fadeMode, std::int32_t amount) {
    double v = value;
    if (fadeMode == 1) v = std::min(v + amount / 255.0, 1.0);
    if (fadeMode == 2) v = std::max(v - amount / 255.0, 0.0);
    return static_cast<std::uint8_t>(std::lround(v * 255.0));
}

class DisplayShader : public TargetDrawTest {
protected:
    std::vector<std::uint8_t> show(const Vram& vram, const DisplayBlock& block, TextureSize target) {
        SDL_GPUTexture* texture =
            textureOf({kVramWidth, kVramHeight}, SDL_GPU_TEXTUREFORMAT_R8G8_UNORM, vram.bytes());
        return draw(target, TargetDraw{.pipeline = renderer->displayPipeline(),
                                       .texture = texture,
                                       .sampler = renderer->nearestSampler(),
                                       .fragmentUniform = uniform_bytes(block),
                                       .vertexUniform = {}});
    }
};

// The displayed rectangle filled with the pattern and ringed by sentinels.
Vram ringed_vram(std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h) {
    Vram vram;
    for (std::int32_t y = y0 - 1; y <= y0 + h; ++y)
        for (std::int32_t x = x0 - 1; x <= x0 + w; ++x) {
            const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            vram.setWord(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                         inside ? pattern_word(x, y) : kSentinel);
        }
    return vram;
}

TEST_F(DisplayShader, FifteenBitPixelsWithFadesAndBlackOutsideTheVisibleRowsAndColumns) {
    constexpr std::int32_t kX = 100, kY = 50, kW = 8, kH = 4;
    const Vram vram = ringed_vram(kX, kY, kW, kH);
    struct Row {
        const char* name;
        std::int32_t fade[4];
        std::int32_t rows[2];
        std::int32_t cols[2];
    };
    const Row rows[] = {
        {"plain", {0, 0, 0, 0}, {0, 512}, {0, 1024}},
        {"brighten", {1, 10, 60, 200}, {0, 512}, {0, 1024}},
        {"darken", {2, 10, 60, 200}, {0, 512}, {0, 1024}},
        {"other mode", {3, 10, 60, 200}, {0, 512}, {0, 1024}},
        {"visible window", {0, 0, 0, 0}, {kY + 1, kY + 3}, {kX + 1, kX + 6}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DisplayBlock block{.disp = {kX, kY, kW, kH},
                                 .fade = {row.fade[0], row.fade[1], row.fade[2], row.fade[3]},
                                 .fmt = {0, row.rows[0], row.rows[1], 0},
                                 .cols = {row.cols[0], row.cols[1], 0, 0}};
        const std::vector<std::uint8_t> pixels = show(vram, block, {kW, kH});
        for (std::int32_t y = 0; y < kH; ++y)
            for (std::int32_t x = 0; x < kW; ++x) {
                const std::int32_t tx = kX + x, ty = kY + y;
                const bool visible = ty >= row.rows[0] && ty < row.rows[1] && tx >= row.cols[0] && tx < row.cols[1];
                const std::uint16_t w = vram.word(tx, ty);
                const std::array<std::uint8_t, 4> expected =
                    visible ? std::array<std::uint8_t, 4>{channel_byte((w & 31) / 31.0, row.fade[0], row.fade[1]),
                                                          channel_byte((w >> 5 & 31) / 31.0, row.fade[0], row.fade[2]),
                                                          channel_byte((w >> 10 & 31) / 31.0, row.fade[0], row.fade[3]),
                                                          255}
                            : std::array<std::uint8_t, 4>{0, 0, 0, 255};
                const std::uint8_t* got = &pixels[(y * kW + x) * 4];
                EXPECT_EQ((std::array<std::uint8_t, 4>{got[0], got[1], got[2], got[3]}), expected)
                    << "pixel " << x << "," << y << " word " << std::hex << w;
            }
    }
}

// A target of another size than the area spreads or drops texels, but every pixel shows one of
// the area's texels and never a sentinel beside it.
TEST_F(DisplayShader, ReadsStayInsideTheDisplayedRectangleAtAnyTargetSize) {
    constexpr std::int32_t kX = 300, kY = 200, kW = 6, kH = 5;
    const Vram vram = ringed_vram(kX, kY, kW, kH);
    const DisplayBlock block{.disp = {kX, kY, kW, kH}, .fade = {}, .fmt = {0, 0, 512, 0}, .cols = {0, 1024, 0, 0}};
    for (const TextureSize target : {TextureSize{13, 7}, TextureSize{4, 3}, TextureSize{1, 1}, TextureSize{31, 29}}) {
        SCOPED_TRACE(testing::Message() << target.width << "x" << target.height);
        const std::vector<std::uint8_t> pixels = show(vram, block, target);
        for (std::uint32_t y = 0; y < target.height; ++y)
            for (std::uint32_t x = 0; x < target.width; ++x) {
                // Truncated like the shader: the texel under the pixel's centre.
                const double u = (x + 0.5) / target.width, v = (y + 0.5) / target.height;
                const std::uint16_t w = vram.word(kX + static_cast<std::int32_t>(u * kW),
                                                  kY + static_cast<std::int32_t>(v * kH));
                const std::uint8_t* got = &pixels[(y * target.width + x) * 4];
                EXPECT_EQ(got[0], channel_byte((w & 31) / 31.0, 0, 0)) << x << "," << y;
                EXPECT_EQ(got[1], channel_byte((w >> 5 & 31) / 31.0, 0, 0)) << x << "," << y;
                EXPECT_EQ(got[2], channel_byte((w >> 10 & 31) / 31.0, 0, 0)) << x << "," << y;
            }
    }
}

// A display may start near the right or bottom edge: the console's display fetch goes on at
// column 0 and row 0, and so do the shader's reads, never past the texture.
TEST_F(DisplayShader, ADisplayPastTheVramEdgesWrapsToTheFirstColumnsAndRows) {
    constexpr std::int32_t kX = 1020, kY = 509, kW = 8, kH = 6;
    Vram vram;
    for (std::uint32_t y = 0; y < kVramHeight; ++y)
        for (std::uint32_t x = 0; x < kVramWidth; ++x) vram.setWord(x, y, pattern_word(x, y));
    const DisplayBlock block{.disp = {kX, kY, kW, kH}, .fade = {}, .fmt = {0, 0, 1024, 0}, .cols = {0, 2048, 0, 0}};
    const std::vector<std::uint8_t> pixels = show(vram, block, {kW, kH});
    for (std::int32_t y = 0; y < kH; ++y)
        for (std::int32_t x = 0; x < kW; ++x) {
            const std::uint16_t w = vram.word((kX + x) % kVramWidth, (kY + y) % kVramHeight);
            const std::uint8_t* got = &pixels[(y * kW + x) * 4];
            EXPECT_EQ(got[0], channel_byte((w & 31) / 31.0, 0, 0)) << x << "," << y;
            EXPECT_EQ(got[1], channel_byte((w >> 5 & 31) / 31.0, 0, 0)) << x << "," << y;
            EXPECT_EQ(got[2], channel_byte((w >> 10 & 31) / 31.0, 0, 0)) << x << "," << y;
        }
}

// In 24-bit mode the area's x is a byte offset and each pixel takes three bytes of its row,
// even or odd, across texel boundaries; the bytes after the last pixel's three are never shown.
TEST_F(DisplayShader, TwentyFourBitPixelsAreByteTriplesOfTheirRow) {
    constexpr std::int32_t kY = 40, kW = 5, kH = 3;
    for (const std::int32_t byteX : {200, 201, 2047 - 3 * kW}) {
        SCOPED_TRACE(testing::Message() << "byte offset " << byteX);
        Vram vram;
        for (std::int32_t y = kY - 1; y <= kY + kH; ++y)
            for (std::int32_t n = byteX - 4; n < std::min(byteX + 3 * kW + 4, 2048); ++n) {
                const bool inside = y >= kY && y < kY + kH && n >= byteX && n < byteX + 3 * kW;
                vram.byte(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(y)) =
                    inside ? static_cast<std::uint8_t>((n * 7 + y * 13) % 200) : kSentinelByte;
            }
        const DisplayBlock block{
            .disp = {byteX, kY, kW, kH}, .fade = {}, .fmt = {1, 0, 512, 0}, .cols = {0, 4096, 0, 0}};
        const std::vector<std::uint8_t> pixels = show(vram, block, {kW, kH});
        for (std::int32_t y = 0; y < kH; ++y)
            for (std::int32_t x = 0; x < kW; ++x) {
                const std::uint8_t* got = &pixels[(y * kW + x) * 4];
                for (std::int32_t c = 0; c < 3; ++c)
                    EXPECT_EQ(got[c], vram.byte(static_cast<std::uint32_t>(byteX + 3 * x + c),
                                                static_cast<std::uint32_t>(kY + y)))
                        << "pixel " << x << "," << y << " channel " << c;
                EXPECT_EQ(got[3], 255);
            }
    }
}

}  // namespace
