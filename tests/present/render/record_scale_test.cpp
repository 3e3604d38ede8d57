// Above scale 1 every native pixel becomes a block of scale x scale target pixels: the top-left
// texel of each block equals the software GPU's pixel wherever the primitive's result is uniform
// over the block: sprites, fills, copies, uploads and line pixels everywhere, and flat polygons
// away from their edges. A polygon's edges follow the span rule evaluated at the scaled
// resolution, so a native pixel on an edge may fall on either side; those are not compared.

#include <gtest/gtest.h>

#include <cmath>
#include <format>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/present/coverage_support.hpp"
#include "tests/present/plan_fixture.hpp"
#include "tests/present/render/record_gpu_support.hpp"

namespace record_gpu_test {
namespace {

using coverage_test::CaseGenerator;
using coverage_test::CoverageCase;
using coverage_test::Kind;

constexpr std::int32_t kScales[] = {2, 4, 8};

// floor(s * fraction) as the plan takes it, in single precision.
std::int32_t scaled(std::int32_t s, float fraction) {
    return static_cast<std::int32_t>(std::floor(static_cast<float>(s) * fraction));
}

std::int32_t floorDiv(std::int32_t x, std::int32_t d) { return x >= 0 ? x / d : -((d - 1 - x) / d); }

// A picture at scale s in which every target pixel shows the native pixel under it, except
// those the function answers for.
Vram expectedPicture(const Vram& native, std::int32_t s,
                     const std::function<std::optional<std::uint16_t>(std::int32_t, std::int32_t)>& drawn) {
    const std::int32_t width = psx::present::kVramWidth * s, height = psx::present::kVramHeight * s;
    Vram out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const std::optional<std::uint16_t> own = drawn(x, y);
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                own ? *own : native[static_cast<std::size_t>(y / s) * 1024 + static_cast<std::size_t>(x / s)];
        }
    return out;
}

Frame frameOf(const std::vector<CoverageCase>& cases, Vram before, std::uint32_t maskBits) {
    Frame frame = frameOn(std::move(before));
    for (const CoverageCase& c : cases) appendCase(frame, c, maskBits);
    return frame;
}

class RecordScaleTest : public RecordGpuTest {
protected:
    // The record drawn at the scale over the VRAM, whole, not downsampled.
    Vram picture(const Vram& before, const psx::present::FrameRecord& record, std::int32_t scale) {
        seed(before, scale);
        drawRecord(record, scale);
        return downloadMain();
    }
    Vram scaledPicture(const Frame& frame, const FrameRun& run, std::int32_t scale) {
        seed(frame.before, scale);
        drawRecord(run.record, scale);
        const Vram picture = downloadMain();
        EXPECT_EQ(picture.size(), static_cast<std::size_t>(psx::gpu::kVramPixels) * scale * scale);
        return picture.empty() ? picture : downsample(picture, scale);
    }
};

// Whole frames of the kinds whose every native pixel is uniform over its block.
TEST_F(RecordScaleTest, BlocksOfSpritesFillsCopiesUploadsAndLines) {
    const Kind kinds[] = {Kind::Rectangle, Kind::Fill, Kind::Copy, Kind::Upload, Kind::Line, Kind::Polyline};
    CaseGenerator generator(0x5CA1E000u);
    std::mt19937 rng(3);
    for (const std::int32_t scale : kScales) {
        // Scale 8 draws 64 target pixels per native one; one frame of it is enough.
        for (int f = 0; f < (scale == 8 ? 1 : 3) && !HasFailure(); ++f) {
            std::vector<CoverageCase> cases;
            for (int i = 0; i < 16; ++i) cases.push_back(generator.next(kinds[rng() % std::size(kinds)]));
            const Frame frame = frameOf(cases, seededVram(rng()), static_cast<std::uint32_t>(rng()));
            const FrameRun run = runFrame(frame);
            const Difference d = compare(run.after, scaledPicture(frame, run, scale), psx::present::kVramWidth);
            EXPECT_TRUE(d.none()) << frame.name << " at scale " << scale << ": " << describe(d);
        }
    }
}

// One flat untextured polygon per frame over a VRAM whose mask bits are clear, drawn with the
// mask bit set, so bit 15 shows which pixels it wrote. Compared: the pixels whose 3 x 3
// neighbourhood was wholly written or wholly left alone.
TEST_F(RecordScaleTest, FlatPolygonsAwayFromTheirEdges) {
    CaseGenerator generator(0xF1A7E000u);
    std::mt19937 rng(11);
    for (const std::int32_t scale : kScales) {
        int interiors = 0;
        for (int f = 0; f < (scale == 8 ? 2 : 6) && !HasFailure(); ++f) {
            CoverageCase c = generator.next(f % 2 == 0 ? Kind::Triangle : Kind::Quad);
            c.command[0] &= ~(0x14u << 24);  // neither gouraud nor textured
            const std::uint32_t opcode = c.command[0] >> 24;
            c.command = coverage_test::polygonWords(
                opcode, std::vector<coverage_test::Corner>{
                            {static_cast<int>(rng() % 300), static_cast<int>(rng() % 200)},
                            {static_cast<int>(rng() % 300), static_cast<int>(rng() % 200)},
                            {static_cast<int>(rng() % 300), static_cast<int>(rng() % 200)},
                            {static_cast<int>(rng() % 300), static_cast<int>(rng() % 200)}},
                0, 0);
            c.command[0] = (c.command[0] & 0xFF000000) | (rng() & 0xFFFFFF);
            c.state = coverage_test::withFullArea({0xE1000000 | static_cast<std::uint32_t>(rng() & 0x60)});
            Vram before = seededVram(rng());
            for (std::uint16_t& p : before) p &= 0x7FFF;
            const Frame frame = frameOf({c}, std::move(before), 1);
            const FrameRun run = runFrame(frame);
            const Vram picture = scaledPicture(frame, run, scale);
            ASSERT_FALSE(picture.empty());
            std::size_t differing = 0;
            std::string first;
            const auto written = [&](int x, int y) { return (run.after[y * 1024 + x] & 0x8000) != 0; };
            for (int y = 1; y < 511; ++y) {
                for (int x = 1; x < 1023; ++x) {
                    int count = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) count += written(x + dx, y + dy) ? 1 : 0;
                    if (count != 0 && count != 9) continue;
                    interiors += count == 9 ? 1 : 0;
                    const std::size_t i = static_cast<std::size_t>(y * 1024 + x);
                    if (picture[i] == run.after[i]) continue;
                    if (++differing <= 6) first += std::format(" ({},{}) want {:04X} got {:04X}", x, y, run.after[i], picture[i]);
                }
            }
            EXPECT_EQ(differing, 0u) << frame.name << " at scale " << scale << ":" << first;
        }
        EXPECT_GT(interiors, 200) << "the polygons must have interiors at scale " << scale;
    }
}

// A sprite drawn above scale 1 with a sub-pixel position moves by floor(s * sub) target pixels,
// texels and all: target pixel p shows the texel of native column floor((p - shift) / s).
TEST_F(RecordScaleTest, ASpriteMovesByItsScaledSubPixelPosition) {
    struct Row {
        const char* name;
        float subX, subY;
        bool flipX;
    };
    const Row rows[] = {
        {"right by a half, down by a quarter", 0.5f, 0.25f, false},
        {"nearly a pixel both ways", 0.75f, 0.9f, false},
        {"left and down", -0.3f, 0.6f, false},
        {"flipped", 0.5f, 0.5f, true},
    };
    constexpr std::int32_t kX = 200, kY = 100, kW = 24, kH = 16, kPageX = 512, kU = 3, kV = 5;
    const Vram before = seededVram(41);
    for (const std::int32_t s : {2, 4}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::format("{} at scale {}", row.name, s));
            psx::present::RecordPrimitive sprite = plan_test::rectangle(kX, kY, kW, kH);
            sprite.textured = true;
            sprite.flipX = row.flipX;
            sprite.drawState.texDepth = 2;
            sprite.drawState.pageX = kPageX;
            sprite.vertices[0].u = kU, sprite.vertices[0].v = kV;
            sprite.vertices[0].subX = row.subX, sprite.vertices[0].subY = row.subY;
            const std::int32_t shiftX = scaled(s, row.subX), shiftY = scaled(s, row.subY);
            const std::int32_t uStart = row.flipX ? (kU | 1) : kU, du = row.flipX ? -1 : 1;
            const Vram want = expectedPicture(before, s, [&](std::int32_t x, std::int32_t y) -> std::optional<std::uint16_t> {
                if (x < s * kX + shiftX || x >= s * (kX + kW) + shiftX || y < s * kY + shiftY || y >= s * (kY + kH) + shiftY)
                    return std::nullopt;
                const std::int32_t u = (uStart + (floorDiv(x - shiftX, s) - kX) * du) & 255;
                const std::int32_t v = (kV + floorDiv(y - shiftY, s) - kY) & 255;
                const std::uint16_t texel = before[static_cast<std::size_t>(v) * 1024 + static_cast<std::size_t>(kPageX + u)];
                if (texel == 0) return std::nullopt;
                return texel;
            });
            const Difference d = compare(want, picture(before, plan_test::recordOf(sprite), s), psx::present::kVramWidth * s);
            EXPECT_TRUE(d.none()) << describe(d);
        }
    }
}

// A copy with sub-pixel corners above scale 1 covers [s * dst + floor(s * dstSub), s * (dst +
// size) + floor(s * (dstSub + sizeSub))) and reads the scaled source from s * src + floor(s *
// srcSub) on, pixel for pixel.
TEST_F(RecordScaleTest, ACopyMovesByItsScaledSubPixelCorners) {
    using psx::present::SubPixel;
    struct Row {
        const char* name;
        SubPixel src, dst, size;
    };
    const Row rows[] = {
        {"source and destination apart", {0.5f, 0.25f}, {0.25f, 0.75f}, {0.5f, -0.25f}},
        {"source before its pixel", {-0.5f, -0.75f}, {0.0f, 0.5f}, {0.0f, 0.0f}},
        {"one size fraction", {0.0f, 0.0f}, {0.0f, 0.0f}, {0.75f, 0.5f}},
    };
    constexpr std::int32_t kSrcX = 100, kSrcY = 50, kDstX = 400, kDstY = 200, kW = 40, kH = 30;
    const Vram before = seededVram(43);
    for (const std::int32_t s : {2, 4}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::format("{} at scale {}", row.name, s));
            psx::present::RecordCopy copy = plan_test::copy(kSrcX, kSrcY, kDstX, kDstY, kW, kH);
            copy.srcSub = row.src, copy.dstSub = row.dst, copy.sizeSub = row.size;
            const std::int32_t x0 = s * kDstX + scaled(s, row.dst.x), y0 = s * kDstY + scaled(s, row.dst.y);
            const std::int32_t x1 = s * (kDstX + kW) + scaled(s, row.dst.x + row.size.x);
            const std::int32_t y1 = s * (kDstY + kH) + scaled(s, row.dst.y + row.size.y);
            const std::int32_t sx = s * kSrcX + scaled(s, row.src.x), sy = s * kSrcY + scaled(s, row.src.y);
            const Vram want = expectedPicture(before, s, [&](std::int32_t x, std::int32_t y) -> std::optional<std::uint16_t> {
                if (x < x0 || x >= x1 || y < y0 || y >= y1) return std::nullopt;
                const auto qx = static_cast<std::size_t>(sx + x - x0), qy = static_cast<std::size_t>(sy + y - y0);
                return before[qy / static_cast<std::size_t>(s) * 1024 + qx / static_cast<std::size_t>(s)];
            });
            const Difference d = compare(want, picture(before, plan_test::recordOf(copy), s), psx::present::kVramWidth * s);
            EXPECT_TRUE(d.none()) << describe(d);
        }
    }
}

// Inside textured and gouraud polygons the picture above scale 1 equals the software GPU's
// wherever the scaled set-up must give the native value: a texture laid one texel per pixel (u
// and v moving by one per pixel, either way) fills each native pixel's whole block with its
// texel, and a colour whose gradients divide exactly at every scale (legs of 128 or 256 pixels)
// holds the native colour at each block's top-left pixel. Written pixels carry the mask bit;
// compared are those whose 3 x 3 neighbourhood was wholly written.
TEST_F(RecordScaleTest, TexturedAndGouraudInteriors) {
    using coverage_test::Corner;
    using coverage_test::polygonWords;
    using coverage_test::texpage;
    const std::uint32_t direct = texpage(8, 0, 0, 2), clut4 = texpage(8, 0, 0, 0);
    struct Row {
        const char* name;
        std::uint32_t opcode;
        std::vector<Corner> corners;
        std::uint32_t page;
        bool wholeBlock;
    };
    const Row rows[] = {
        {"raw texture, one texel per pixel", 0x25, {{100, 100, 10, 20}, {180, 100, 90, 20}, {100, 160, 10, 80}}, direct,
         true},
        {"modulated texture, mirrored in u", 0x24,
         {{100, 100, 90, 20, 0x4080C0}, {180, 100, 10, 20}, {100, 160, 90, 80}}, direct, true},
        {"4-bit texture quad", 0x2D, {{300, 40, 0, 0}, {400, 40, 100, 0}, {300, 140, 0, 100}, {400, 140, 100, 100}},
         clut4, true},
        {"gouraud", 0x30, {{300, 200, 0, 0, 0x000000}, {556, 200, 0, 0, 0xFF4080}, {300, 456, 0, 0, 0x40FF00}}, 0, false},
        {"gouraud textured, mirrored in v", 0x34,
         {{600, 100, 0, 200, 0x102030}, {728, 100, 128, 200, 0xF0C080}, {600, 228, 0, 72, 0x80FF40}}, direct, false},
    };
    for (const std::int32_t scale : {2, 4}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::format("{} at scale {}", row.name, scale));
            coverage_test::CoverageCase c{row.name, coverage_test::withFullArea({0xE1000000 | row.page}),
                                          polygonWords(row.opcode, row.corners, 0x7800, row.page)};
            Vram before = seededVram(static_cast<std::uint32_t>(row.opcode) + 7);
            for (std::uint16_t& p : before) p &= 0x7FFF;
            Frame frame = frameOn(std::move(before));
            appendCase(frame, c, 1);
            const FrameRun run = runFrame(frame);
            const Vram scaledPixels = picture(frame.before, run.record, scale);
            ASSERT_EQ(scaledPixels.size(), static_cast<std::size_t>(psx::gpu::kVramPixels) * scale * scale);
            const auto written = [&](int x, int y) { return (run.after[y * 1024 + x] & 0x8000) != 0; };
            const std::size_t width = static_cast<std::size_t>(psx::present::kVramWidth * scale);
            const int block = row.wholeBlock ? scale : 1;
            int interiors = 0;
            std::size_t differing = 0;
            std::string first;
            for (int y = 1; y < 511; ++y)
                for (int x = 1; x < 1023; ++x) {
                    int count = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) count += written(x + dx, y + dy) ? 1 : 0;
                    if (count != 9) continue;
                    ++interiors;
                    const std::uint16_t want = run.after[static_cast<std::size_t>(y * 1024 + x)];
                    for (int j = 0; j < block; ++j)
                        for (int i = 0; i < block; ++i) {
                            const std::uint16_t got =
                                scaledPixels[static_cast<std::size_t>(y * scale + j) * width + static_cast<std::size_t>(x * scale + i)];
                            if (got == want) continue;
                            if (++differing <= 6)
                                first += std::format(" ({},{})+({},{}) want {:04X} got {:04X}", x, y, i, j, want, got);
                        }
                }
            EXPECT_EQ(differing, 0u) << first;
            EXPECT_GT(interiors, 2000);
        }
    }
}

}  // namespace
}  // namespace record_gpu_test
