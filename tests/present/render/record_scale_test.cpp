// Above scale 1 every native pixel becomes a block of scale x scale target pixels: the top-left
// texel of each block equals the software GPU's pixel wherever the primitive's result is uniform
// over the block: sprites, fills, copies, uploads and line pixels everywhere, and flat polygons
// away from their edges. A polygon's edges follow the span rule evaluated at the scaled
// resolution, so a native pixel on an edge may fall on either side; those are not compared.

#include <gtest/gtest.h>

#include <format>
#include <random>
#include <string>
#include <vector>

#include "tests/present/coverage_support.hpp"
#include "tests/present/render/record_gpu_support.hpp"

namespace record_gpu_test {
namespace {

using coverage_test::CaseGenerator;
using coverage_test::CoverageCase;
using coverage_test::Kind;

constexpr std::int32_t kScales[] = {2, 4, 8};

Frame frameOf(const std::vector<CoverageCase>& cases, Vram before, std::uint32_t maskBits) {
    Frame frame = frameOn(std::move(before));
    for (const CoverageCase& c : cases) appendCase(frame, c, maskBits);
    return frame;
}

class RecordScaleTest : public RecordGpuTest {
protected:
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

}  // namespace
}  // namespace record_gpu_test
