// A title's logo read from one frame: the logo pieces redrawn alone on a scratch GPU over
// transparent black, the rest of the frame absent, and the machine's own GPU as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/picker/title_logo.hpp"
#include "gpu/gpu_device.hpp"
#include "present/record/frame_record.hpp"

namespace {

using psx::game::PickerLogoRegion;
using psx::host::LogoImage;
using psx::present::FrameRecord;
using psx::present::RecordEntry;
using psx::present::RecordPrimitive;

constexpr std::int32_t kWidth = 1024;
constexpr std::int32_t kPageX = 512;  // a 15-bit page: its texels are the colours drawn
constexpr std::uint16_t kClutAttribute = (480 << 6) | (32 / 16);  // CLUT at 32,480
constexpr std::uint16_t kFrameColour = 0xFFFF;  // what the frame left where the logo goes, mask bit set

// A texel of the logo texture; every third column is 0, which the GPU does not draw.
std::uint16_t texel(std::int32_t u, std::int32_t v) {
    if (u % 3 == 0) return 0;
    return static_cast<std::uint16_t>(0x4000 | ((v & 31) << 5) | ((u + 1) & 31));
}

std::uint8_t widen(std::uint32_t five) { return static_cast<std::uint8_t>(five * 8 + five / 4); }

// The VRAM of a frame that drew over the whole logo area and keeps the logo texture on its page.
std::vector<std::uint16_t> frame_vram() {
    std::vector<std::uint16_t> vram(static_cast<std::size_t>(kWidth) * 512, 0);
    for (std::int32_t y = 0; y < 240; ++y)
        for (std::int32_t x = 0; x < 320; ++x) vram[static_cast<std::size_t>(y * kWidth + x)] = kFrameColour;
    for (std::int32_t v = 0; v < 64; ++v)
        for (std::int32_t u = 0; u < 128; ++u)
            vram[static_cast<std::size_t>(v * kWidth + kPageX + u)] = texel(u, v);
    return vram;
}

RecordPrimitive sprite(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
    RecordPrimitive p;
    p.shape = psx::present::kShapeRectangle;
    p.vertexCount = 1;
    p.textured = true;
    p.width = w;
    p.height = h;
    p.vertices[0] = {.x = x, .y = y, .r = 128, .g = 128, .b = 128, .u = 0, .v = 0};
    p.clutAttribute = kClutAttribute;
    p.drawState.areaX1 = 319;
    p.drawState.areaY1 = 239;
    p.drawState.pageX = kPageX;
    p.drawState.texDepth = 2;
    return p;
}

FrameRecord record_of(std::initializer_list<RecordPrimitive> primitives) {
    FrameRecord record;
    for (const RecordPrimitive& p : primitives) record.entries.push_back(RecordEntry{p});
    return record;
}

// The logo a sprite at texture 0,0 of w x h gives: a texel's colour, opaque, where it is not 0.
LogoImage expected_sprite(std::int32_t w, std::int32_t h) {
    LogoImage image{.width = w, .height = h, .pixels = {}};
    for (std::int32_t v = 0; v < h; ++v) {
        for (std::int32_t u = 0; u < w; ++u) {
            const std::uint16_t t = texel(u, v);
            if (t == 0) {
                image.pixels.insert(image.pixels.end(), {0, 0, 0, 0});
                continue;
            }
            image.pixels.insert(image.pixels.end(),
                                {widen(t & 31U), widen((t >> 5) & 31U), widen((t >> 10) & 31U), 255});
        }
    }
    return image;
}

const std::vector<PickerLogoRegion> kPageRegion{{.pageX = kPageX, .pageY = 0, .clutX = 0, .clutY = 0, .matchClut = false}};

TEST(CaptureTitleLogo, ASpriteOnTheLogoPageIsRedrawnAloneOverTransparentBlack) {
    const std::vector<std::uint16_t> vram = frame_vram();
    RecordPrimitive other = sprite(90, 30, 100, 60);  // the frame's backdrop, on another page
    other.drawState.pageX = 0;
    const FrameRecord record = record_of({other, sprite(100, 40, 64, 32)});
    const std::optional<LogoImage> logo = psx::host::capture_title_logo(record, vram, kPageRegion);
    ASSERT_TRUE(logo.has_value());
    EXPECT_EQ(*logo, expected_sprite(64, 32));
}

TEST(CaptureTitleLogo, ATriangleCoversTheBoxOfItsVertices) {
    RecordPrimitive triangle = sprite(0, 0, 0, 0);
    triangle.shape = psx::present::kShapePolygon;
    triangle.vertexCount = 3;
    triangle.vertices[0] = {.x = 10, .y = 10, .u = 1, .v = 0};
    triangle.vertices[1] = {.x = 40, .y = 10, .u = 31, .v = 0};
    triangle.vertices[2] = {.x = 10, .y = 30, .u = 1, .v = 20};
    const std::optional<LogoImage> logo =
        psx::host::capture_title_logo(record_of({triangle}), frame_vram(), kPageRegion);
    ASSERT_TRUE(logo.has_value());
    EXPECT_EQ(logo->width, 30);
    EXPECT_EQ(logo->height, 20);
    // Its top-left corner holds texel 1,0 and the corner opposite the hypotenuse is outside it.
    const std::uint16_t t = texel(1, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(logo->pixels.begin(), logo->pixels.begin() + 4),
              (std::vector<std::uint8_t>{widen(t & 31U), widen((t >> 5) & 31U), widen((t >> 10) & 31U), 255}));
    const std::size_t lastPixel = logo->pixels.size() - 4;
    EXPECT_EQ(logo->pixels[lastPixel + 3], 0);
}

TEST(CaptureTitleLogo, FramesWithoutADrawnLogoPieceGiveNone) {
    const std::vector<std::uint16_t> vram = frame_vram();
    RecordPrimitive outside = sprite(100, 40, 64, 32);
    outside.drawState.areaX0 = 0;
    outside.drawState.areaX1 = 50;  // the piece lies wholly right of its drawing area
    RecordPrimitive otherClut = sprite(100, 40, 64, 32);
    otherClut.clutAttribute = (480 << 6) | 3;
    RecordPrimitive line = sprite(100, 40, 64, 32);
    line.shape = psx::present::kShapeLine;
    RecordPrimitive flat = sprite(100, 40, 64, 32);
    flat.textured = false;
    RecordPrimitive blank = sprite(100, 40, 1, 32);  // only texels of column 0, which are 0
    const std::vector<PickerLogoRegion> clutRegion{
        {.pageX = kPageX, .pageY = 0, .clutX = 32, .clutY = 480, .matchClut = true}};
    struct Case {
        const char* what;
        FrameRecord record;
        std::vector<PickerLogoRegion> regions;
    };
    const std::vector<Case> cases = {
        {"an empty record", FrameRecord{}, kPageRegion},
        {"a piece outside its drawing area", record_of({outside}), kPageRegion},
        {"a piece of another CLUT", record_of({otherClut}), clutRegion},
        {"a line", record_of({line}), kPageRegion},
        {"an untextured primitive", record_of({flat}), kPageRegion},
        {"a piece that draws no texel", record_of({blank}), kPageRegion},
        {"no regions", record_of({sprite(100, 40, 64, 32)}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(psx::host::capture_title_logo(c.record, vram, c.regions).has_value());
    }
    // The piece of the CLUT the region names is the logo.
    EXPECT_EQ(psx::host::capture_title_logo(record_of({sprite(100, 40, 64, 32)}), vram, clutRegion),
              expected_sprite(64, 32));
}

TEST(CaptureTitleLogo, TheMachinesOwnGpuKeepsItsStateAndVram) {
    psx::gpu::GpuDevice machine;
    const std::vector<std::uint16_t> vram = frame_vram();
    machine.loadImage(0, 0, kWidth, 512, vram, 0);
    constexpr psx::Gp0Origin kNoOrigin{};
    for (std::uint32_t word : {0xE1000209U, 0xE3002008U, 0xE4039D3FU, 0xE5000404U, 0xE6000002U})
        machine.writeGp0(word, kNoOrigin);
    const psx::gpu::DeviceDrawState before = machine.drawState();

    const std::optional<LogoImage> logo =
        psx::host::capture_title_logo(record_of({sprite(100, 40, 64, 32)}), machine.vram(), kPageRegion);
    ASSERT_TRUE(logo.has_value());
    EXPECT_EQ(*logo, expected_sprite(64, 32));

    EXPECT_EQ(machine.drawState(), before);
    const std::span<const std::uint16_t> after = machine.vram();
    EXPECT_TRUE(std::equal(after.begin(), after.end(), vram.begin(), vram.end()));
}

}  // namespace
