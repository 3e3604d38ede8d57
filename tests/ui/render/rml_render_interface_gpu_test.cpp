/*
 * Draws small meshes through the GPU render interface into an 8 by 8 target and compares single
 * pixels of the result. Meshes and textures are made first and named by handles, where 0 means
 * refused or, as a texture, none. The fixture's frame() then binds a frame, runs the draw calls it
 * is given and hands back the picture. Draws count only inside that call, while handles and the
 * scissor's enable flag last from one frame to the next. Colours are premultiplied everywhere, so
 * expected values follow from source plus destination times one minus source alpha.
 */
#include "ui/render/rml_render_interface_gpu.hpp"

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "tests/support/scratch_dir.hpp"
#include "tests/ui/render/overlay_frame.hpp"

namespace {

using overlay_test::Picture;
using overlay_test::Rgba;
using psx::rml::Rectanglei;
using psx::rml::Vector2i;
using psx::rml::Vertex;
using psx::ui::RmlRenderInterfaceGpu;

// Mesh coordinates are pixels, so a quad up to kSide covers the whole target.
constexpr std::uint32_t kSide = 8;
// Two triangles sharing the diagonal from corner 0 to corner 2, for the corner order that quad()
// returns.
constexpr int kQuad[] = {0, 1, 2, 0, 2, 3};

// Corners run top left, top right, bottom right, bottom left. The texture spans the quad once, so
// a texture two texels wide puts its left texel on the left half.
std::vector<Vertex> quad(float x0, float y0, float x1, float y1, Rgba colour) {
    const auto at = [&](float x, float y, float u, float v) {
        return Vertex{.x = x, .y = y, .r = colour[0], .g = colour[1], .b = colour[2], .a = colour[3], .u = u, .v = v};
    };
    return {at(x0, y0, 0, 0), at(x1, y0, 1, 0), at(x1, y1, 1, 1), at(x0, y1, 0, 1)};
}

// Lays the texels out as plain RGBA bytes, four to a texel, with no padding.
std::vector<std::uint8_t> texels(std::initializer_list<Rgba> row) {
    std::vector<std::uint8_t> bytes;
    for (const Rgba& texel : row) bytes.insert(bytes.end(), texel.begin(), texel.end());
    return bytes;
}

class GpuInterfaceTest : public overlay_test::OverlayFrameTest {
protected:
    void SetUp() override {
        OverlayFrameTest::SetUp();
        // The base may have skipped or failed, and then there is no renderer to build the
        // interface on.
        if (IsSkipped() || HasFatalFailure()) return;
        overlay = std::make_unique<RmlRenderInterfaceGpu>(renderer.get());
    }
    void TearDown() override {
        // The interface was built on the renderer, so it is released before the base takes the
        // renderer down.
        overlay.reset();
        OverlayFrameTest::TearDown();
    }
    // Hides the base version and fixes the interface and the size, so that tests pass only a
    // background and their draws.
    Picture frame(Rgba background, const std::function<void()>& body) {
        return OverlayFrameTest::frame(*overlay, {kSide, kSide}, background, body);
    }

    std::unique_ptr<RmlRenderInterfaceGpu> overlay;
};

// Three different colour channels, so that a swapped channel shows up in the comparison.
constexpr Rgba kBackground{40, 80, 120, 255};

TEST_F(GpuInterfaceTest, DrawsTexturedAndColouredMeshesPremultipliedOverThePicture) {
    // Left texel half-transparent red, right one opaque green, both premultiplied.
    const auto texture = overlay->generateTexture(texels({{128, 0, 0, 128}, {0, 255, 0, 255}}), {2, 1});
    ASSERT_NE(texture, 0u);
    // White vertices multiply the texture by one and leave its colours as they are.
    const auto textured = overlay->compileGeometry(quad(0, 0, kSide, 4, {255, 255, 255, 255}), kQuad);
    // Half-transparent green, premultiplied, over the lower half.
    const auto coloured = overlay->compileGeometry(quad(0, 0, kSide, 4, {0, 100, 0, 200}), kQuad);
    ASSERT_NE(textured, 0u);
    ASSERT_NE(coloured, 0u);
    // Over the left texel, red becomes 128 + 40 × 127/255 ≈ 148, green 80 × 127/255 ≈ 40 and blue
    // 120 × 127/255 ≈ 60. Columns 0 and 7 are read because they lie farthest from the seam between
    // the texels, where filtering could mix them.
    const Picture picture = frame(kBackground, [&] {
        overlay->renderGeometry(textured, {}, texture);
        overlay->renderGeometry(coloured, {0, 4}, 0);
    });
    // Source + destination × (1 − source alpha).
    EXPECT_PIXEL(picture, 0, 1, (Rgba{148, 40, 60, 255}));
    EXPECT_PIXEL(picture, 7, 2, (Rgba{0, 255, 0, 255}));
    // The second mesh was compiled for rows 0 to 3 and moved down by 4. With alpha 200 the
    // background keeps 55/255: 40 gives 9, 80 gives 17 on top of 100, and 120 gives 26.
    EXPECT_PIXEL(picture, 3, 6, (Rgba{9, 117, 26, 255}));
}

TEST_F(GpuInterfaceTest, UnknownTextureDrawsWithTheWhiteOne) {
    const auto mesh = overlay->compileGeometry(quad(0, 0, kSide, kSide, {255, 0, 255, 255}), kQuad);
    // Handle 77 was never given out. White multiplies by one, so the mesh appears in its own
    // vertex colour instead of vanishing.
    const Picture picture = frame(kBackground, [&] { overlay->renderGeometry(mesh, {}, 77); });
    EXPECT_PIXEL(picture, 4, 4, (Rgba{255, 0, 255, 255}));
}

TEST_F(GpuInterfaceTest, ScissorClipsWhileEnabledAndAnInvertedRegionShowsNothing) {
    const Rgba white{255, 255, 255, 255};
    const auto mesh = overlay->compileGeometry(quad(0, 0, kSide, kSide, white), kQuad);
    Picture clipped = frame(kBackground, [&] {
        overlay->enableScissorRegion(true);
        overlay->setScissorRegion(Rectanglei{{2, 2}, {5, 4}});
        overlay->renderGeometry(mesh, {}, 0);
    });
    // The second corner is exclusive: {2, 2} to {5, 4} covers columns 2 to 4 and rows 2 to 3.
    // Pixel (4, 3) is therefore the last one inside, and (5, 3) and (4, 4) are the first ones
    // outside.
    EXPECT_PIXEL(clipped, 2, 2, white);
    EXPECT_PIXEL(clipped, 4, 3, white);
    EXPECT_PIXEL(clipped, 5, 3, kBackground);
    EXPECT_PIXEL(clipped, 4, 4, kBackground);
    EXPECT_PIXEL(clipped, 1, 2, kBackground);

    // The enable flag outlives the frame; the rectangle becomes the whole target again.
    Picture next = frame(kBackground, [&] { overlay->renderGeometry(mesh, {}, 0); });
    // Both corners lie outside the old rectangle, so a region left over from the frame before
    // would show here.
    EXPECT_PIXEL(next, 0, 0, white);
    EXPECT_PIXEL(next, 7, 7, white);

    // A second corner left of or above the first is an empty region, not a negative one.
    Picture inverted = frame(kBackground, [&] {
        overlay->setScissorRegion(Rectanglei{{6, 6}, {1, 1}});
        overlay->renderGeometry(mesh, {}, 0);
    });
    // Every pixel is read, since swapping the corners or clamping the size to one pixel would
    // light only some of them.
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x) EXPECT_PIXEL(inverted, x, y, kBackground);

    // The enable flag is still on from the first frame. Switching it off after setting an empty
    // region must let the whole mesh through again.
    Picture off = frame(kBackground, [&] {
        overlay->setScissorRegion(Rectanglei{{6, 6}, {1, 1}});
        overlay->enableScissorRegion(false);
        overlay->renderGeometry(mesh, {}, 0);
    });
    EXPECT_PIXEL(off, 3, 3, white);
}

// A mesh of two quads, red on the left half and blue on the right, drawn by ranges of its indices.
struct RangeCase {
    const char* name;
    // Both are counted in indices, not triangles: a quad takes six, so 6 is where the second quad
    // starts.
    std::size_t first, count;
    bool left, right;
};
// The mesh has 12 indices. A range of 6 + 100 is cut at 12, and one that starts at 12 has nothing
// left to draw.
const RangeCase kRangeCases[] = {
    {"the first quad", 0, 6, true, false},         {"the second quad", 6, 6, false, true},
    {"both", 0, 12, true, true},                   {"a count past the end stops there", 6, 100, false, true},
    {"a start past the end draws nothing", 12, 6, false, false}, {"no indices draw nothing", 0, 0, false, false},
};

TEST_F(GpuInterfaceTest, ARangeDrawsOnlyItsIndices) {
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    std::vector<Vertex> vertices = quad(0, 0, 4, kSide, red);
    for (const Vertex& v : quad(4, 0, kSide, kSide, blue)) vertices.push_back(v);
    // The second six repeat the pattern of the first with 4 added, because the blue quad's
    // vertices follow the four red ones.
    const std::vector<int> indices{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    const auto mesh = overlay->compileGeometry(vertices, indices);
    for (const RangeCase& c : kRangeCases) {
        SCOPED_TRACE(c.name);
        const Picture picture = frame(kBackground, [&] { overlay->renderGeometryRange(mesh, {}, 0, c.first, c.count); });
        EXPECT_PIXEL(picture, 2, 4, c.left ? red : kBackground);
        EXPECT_PIXEL(picture, 6, 4, c.right ? blue : kBackground);
    }
    // Ranges of one mesh, each with its own translation and scissor, in the order they were asked.
    const Picture parts = frame(kBackground, [&] {
        // Moves the red quad down, so it covers rows 4 to 7 of the left half.
        overlay->renderGeometryRange(mesh, {0, 4}, 0, 0, 6);
        overlay->enableScissorRegion(true);
        // The scissor applies to the draw after it and must not reach back to the red one, which
        // lies wholly outside these two rows.
        overlay->setScissorRegion(Rectanglei{{0, 0}, {kSide, 2}});
        // Moves the blue quad from the right half onto the left one, where only rows 0 and 1 pass
        // the scissor. Row 3 then stays background, and so does the right half.
        overlay->renderGeometryRange(mesh, {-4, 0}, 0, 6, 6);
        overlay->enableScissorRegion(false);
    });
    EXPECT_PIXEL(parts, 2, 1, blue);
    EXPECT_PIXEL(parts, 2, 3, kBackground);
    EXPECT_PIXEL(parts, 2, 6, red);
    EXPECT_PIXEL(parts, 6, 6, kBackground);
}

TEST_F(GpuInterfaceTest, AMeshOutlivesItsFrameAndAFrameLargerThanAnyBeforeDrawsWhole) {
    const auto kept = overlay->compileGeometry(quad(0, 0, kSide, kSide, {0, 0, 200, 255}), kQuad);
    Picture first = frame(kBackground, [&] { overlay->renderGeometry(kept, {}, 0); });
    EXPECT_PIXEL(first, 4, 4, (Rgba{0, 0, 200, 255}));
    // A mesh of many one-texel quads, the last white at the bottom right, drawn after the kept one.
    std::vector<Vertex> many;
    std::vector<int> indices;
    // This makes 80,000 vertices and 120,000 indices. The highest vertex number is past 65,535, so
    // 16-bit indices could not address the last quads.
    for (int i = 0; i < 20000; ++i) {
        // All the quads cover the same pixel and only the last is white, so a frame cut short
        // anywhere leaves the pixel green.
        const Rgba colour = i + 1 == 20000 ? Rgba{255, 255, 255, 255} : Rgba{0, 100, 0, 255};
        const auto base = static_cast<int>(many.size());
        for (const Vertex& v : quad(7, 7, 8, 8, colour)) many.push_back(v);
        for (int index : kQuad) indices.push_back(base + index);
    }
    const auto large = overlay->compileGeometry(many, indices);
    Picture second = frame(kBackground, [&] {
        overlay->renderGeometry(kept, {}, 0);
        overlay->renderGeometry(large, {}, 0);
        // Released after its draw but before the frame ends; the draw must still appear.
        overlay->releaseGeometry(large);
    });
    EXPECT_PIXEL(second, 4, 4, (Rgba{0, 0, 200, 255}));
    EXPECT_PIXEL(second, 7, 7, (Rgba{255, 255, 255, 255}));
    // The mesh was compiled two frames ago and is now drawn with a translation. Row 2 must be
    // background again, which shows that the earlier frames' picture is gone as well.
    Picture third = frame(kBackground, [&] { overlay->renderGeometry(kept, {0, 4}, 0); });
    EXPECT_PIXEL(third, 4, 2, kBackground);
    EXPECT_PIXEL(third, 4, 6, (Rgba{0, 0, 200, 255}));
}

TEST_F(GpuInterfaceTest, ATextureReleasedAfterItsDrawStillDrawsThatFrame) {
    const auto texture = overlay->generateTexture(texels({{0, 180, 0, 255}}), {1, 1});
    const auto mesh = overlay->compileGeometry(quad(0, 0, kSide, kSide, {255, 255, 255, 255}), kQuad);
    const Picture picture = frame(kBackground, [&] {
        overlay->renderGeometry(mesh, {}, texture);
        // The draw still needs its texture and mesh until the frame is finished, so a release may
        // take away the handles at once but not what lies behind them.
        overlay->releaseTexture(texture);
        overlay->releaseGeometry(mesh);
    });
    EXPECT_PIXEL(picture, 4, 4, (Rgba{0, 180, 0, 255}));
}

TEST_F(GpuInterfaceTest, NothingDrawsOutsideABoundFrame) {
    const auto mesh = overlay->compileGeometry(quad(0, 0, kSide, kSide, {255, 255, 255, 255}), kQuad);
    // Drawn before any frame is bound.
    overlay->renderGeometry(mesh, {}, 0);
    // Drawn into the pass after the host cleared the frame.
    afterFrame = [&] { overlay->renderGeometry(mesh, {}, 0); };
    // The body is empty, so anything but background would come from the draw before the frame or
    // the one after it.
    const Picture late = frame(kBackground, [] {});
    EXPECT_FALSE(overlay->active());
    EXPECT_PIXEL(late, 4, 4, kBackground);
}

TEST_F(GpuInterfaceTest, HandlesCountFromOneIndependentlyAndAreNeverReused) {
    const Rgba white{255, 255, 255, 255};
    // Nothing to draw takes no handle.
    EXPECT_EQ(overlay->compileGeometry(quad(0, 0, 1, 1, white), {}), 0u);
    EXPECT_EQ(overlay->compileGeometry({}, kQuad), 0u);
    EXPECT_EQ(overlay->generateTexture(texels({white}), {0, 16}), 0u);
    EXPECT_EQ(overlay->generateTexture(texels({white}), {16, 0}), 0u);
    // Fewer bytes than the size asks for would be read past their end.
    EXPECT_EQ(overlay->generateTexture(texels({white, white, white}), {2, 2}), 0u);

    // The refusals above used up no numbers, and meshes and textures each count from 1 on their
    // own.
    EXPECT_EQ(overlay->compileGeometry(quad(0, 0, 1, 1, white), kQuad), 1u);
    EXPECT_EQ(overlay->generateTexture(texels({white}), {1, 1}), 1u);
    overlay->releaseGeometry(1);
    overlay->releaseTexture(1);
    // Releasing a handle twice, or one that was never given out, must be ignored. The counters
    // below go on at 2, not back to 1 and not past 42.
    overlay->releaseGeometry(1);
    overlay->releaseTexture(1);
    overlay->releaseGeometry(42);
    overlay->releaseTexture(42);
    EXPECT_EQ(overlay->compileGeometry(quad(0, 0, 1, 1, white), kQuad), 2u);
    EXPECT_EQ(overlay->generateTexture(texels({white}), {1, 1}), 2u);

    // A released texture draws white; a released mesh draws nothing.
    const auto kept = overlay->compileGeometry(quad(0, 0, kSide, 4, {0, 0, 200, 255}), kQuad);
    const Picture picture = frame(kBackground, [&] {
        // The mesh keeps its own colour because a released texture is treated like an unknown one.
        overlay->renderGeometry(kept, {}, 1);
        overlay->renderGeometry(1, {}, 0);
    });
    EXPECT_PIXEL(picture, 4, 2, (Rgba{0, 0, 200, 255}));
    EXPECT_PIXEL(picture, 4, 6, kBackground);
}

TEST_F(GpuInterfaceTest, LoadedImageIsPremultiplied) {
    ScratchDir scratch("overlay-image");
    const std::string path = (scratch / "pixel.png").string();
    SDL_Surface* image = SDL_CreateSurface(2, 1, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(image, nullptr);
    // Straight alpha, as PNG stores it: one half-transparent texel, and one white texel with alpha
    // 0 whose colour must disappear when it is premultiplied.
    const std::uint8_t bytes[8] = {200, 100, 50, 128, 255, 255, 255, 0};
    std::memcpy(image->pixels, bytes, sizeof(bytes));
    ASSERT_TRUE(IMG_SavePNG(image, path.c_str())) << SDL_GetError();
    SDL_DestroySurface(image);

    Vector2i dimensions;
    const auto texture = overlay->loadTexture(dimensions, path);
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(dimensions, (Vector2i{2, 1}));
    const auto mesh = overlay->compileGeometry(quad(0, 0, kSide, kSide, {255, 255, 255, 255}), kQuad);
    // Over a fully transparent background the blend adds nothing, so the picture shows the
    // premultiplied texels themselves: 200 × 128/255 ≈ 100, 100 gives 50 and 50 gives 25.
    const Picture picture = frame({0, 0, 0, 0}, [&] { overlay->renderGeometry(mesh, {}, texture); });
    EXPECT_PIXEL(picture, 0, 4, (Rgba{100, 50, 25, 128}));
    // A transparent texel keeps no colour.
    EXPECT_PIXEL(picture, 7, 4, (Rgba{0, 0, 0, 0}));
}

TEST_F(GpuInterfaceTest, ImageThatCannotBeLoadedGivesNoHandle) {
    ScratchDir scratch("overlay-image");
    const std::string missing = (scratch / "missing.png").string();
    const std::string garbage = (scratch / "garbage.png").string();
    ScratchDir::put(garbage, "not an image");
    for (const std::string& path : {missing, garbage}) {
        Vector2i dimensions{3, 3};
        // Starts at a value no failure returns, so the 0 below must come from loadTexture().
        psx::rml::TextureHandle texture = 99;
        const std::string log = window_test::render_log([&] { texture = overlay->loadTexture(dimensions, path); });
        EXPECT_EQ(texture, 0u);
        // The message must name the path. The reason after the colon is not compared, because it
        // differs between a file that is not there and one that is no image.
        EXPECT_NE(log.find("[rmlui:error] cannot load image " + path + ": "), std::string::npos) << log;
    }
    // Neither failed load took a handle, so the first texture that works still gets 1.
    EXPECT_EQ(overlay->generateTexture(texels({{1, 2, 3, 4}}), {1, 1}), 1u);
}

}  // namespace
