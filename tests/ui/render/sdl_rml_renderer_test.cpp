/*
 * Checks the render interface built on SDL's 2D renderer, using a software renderer over an 8 by 8
 * surface so that no window or GPU is needed. A test makes a SurfaceTarget, then an SdlRmlRenderer
 * on top of it; declared in that order, the interface is destroyed before the renderer it uses.
 * Draw calls need no frame around them, and pixel() flushes SDL's queue before it reads the
 * surface. Meshes and textures are named by handles that count from 1, with 0 standing for no
 * texture. Unlike a texture, a mesh gets a handle even when it is empty.
 */
#include "ui/render/sdl_rml_renderer.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using psx::rml::Rectanglei;
using psx::rml::Vector2f;
using psx::rml::Vector2i;
using psx::rml::Vertex;
using setup_ui::SdlRmlRenderer;
using Rgba = std::array<std::uint8_t, 4>;

constexpr int kSide = 8;
// Two triangles that share the diagonal from corner 0 to corner 2.
constexpr int kQuad[] = {0, 1, 2, 0, 2, 3};

// SDL's software renderer over an RGBA surface filled with one colour.
class SurfaceTarget {
public:
    // RGBA32 means red, green, blue, alpha in memory order on any byte order, so pixel() can
    // return the four bytes as they lie.
    explicit SurfaceTarget(Rgba background) : surface_(SDL_CreateSurface(kSide, kSide, SDL_PIXELFORMAT_RGBA32)) {
        EXPECT_NE(surface_, nullptr) << SDL_GetError();
        auto* bytes = static_cast<std::uint8_t*>(surface_->pixels);
        // Rows are addressed through the pitch, since SDL may pad them beyond 8 × 4 bytes.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                for (int c = 0; c < 4; ++c) bytes[y * surface_->pitch + x * 4 + c] = background[c];
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        EXPECT_NE(renderer_, nullptr) << SDL_GetError();
    }
    ~SurfaceTarget() {
        // The renderer draws into the surface, so it has to go first.
        SDL_DestroyRenderer(renderer_);
        SDL_DestroySurface(surface_);
    }
    // A copy would destroy the same renderer and surface a second time.
    SurfaceTarget(const SurfaceTarget&) = delete;
    SurfaceTarget& operator=(const SurfaceTarget&) = delete;

    SDL_Renderer* renderer() const { return renderer_; }
    Rgba pixel(int x, int y) {
        // SDL queues draw calls; without the flush the surface could still hold the picture from
        // before them.
        SDL_FlushRenderer(renderer_);
        const auto* bytes = static_cast<const std::uint8_t*>(surface_->pixels) + y * surface_->pitch + x * 4;
        return {bytes[0], bytes[1], bytes[2], bytes[3]};
    }

private:
    SDL_Surface* surface_;
    SDL_Renderer* renderer_ = nullptr;
};

// A quad from (x0, y0) to (x1, y1) in one premultiplied colour, texture coordinates 0 to 1.
std::vector<Vertex> quad(float x0, float y0, float x1, float y1, Rgba colour) {
    const auto at = [&](float x, float y, float u, float v) {
        return Vertex{.x = x, .y = y, .r = colour[0], .g = colour[1], .b = colour[2], .a = colour[3], .u = u, .v = v};
    };
    // The order fits kQuad: clockwise on screen from the top left corner.
    return {at(x0, y0, 0, 0), at(x1, y0, 1, 0), at(x1, y1, 1, 1), at(x0, y1, 0, 1)};
}

// The count is given apart from the texture size, so that a test can also hand over too few bytes.
std::vector<std::uint8_t> texels(Rgba texel, int count) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < count; ++i) bytes.insert(bytes.end(), texel.begin(), texel.end());
    return bytes;
}

// Allows a difference of one per channel for rounding in the blend. The casts to int keep the
// subtraction signed and make the message print numbers instead of characters.
void expect_near(Rgba got, Rgba want) {
    for (int c = 0; c < 4; ++c)
        EXPECT_LE(std::abs(int(got[c]) - int(want[c])), 1)
            << "channel " << c << ": got " << int(got[c]) << ", want " << int(want[c]);
}

// For an untextured case the texel is ignored and the mesh is drawn with texture 0.
struct BlendCase {
    const char* name;
    Rgba background;
    bool textured;
    Rgba texel;
    Rgba vertexColour;  // premultiplied
    Rgba expected;
};

// Premultiplied throughout: texel times vertex colour, then ONE / ONE_MINUS_SRC_ALPHA.
const BlendCase kBlendCases[] = {
    {"a red half-alpha texel over black",
     {0, 0, 0, 255},
     true,
     {128, 0, 0, 128},
     {255, 255, 255, 255},
     {128, 0, 0, 255}},
    {"channels in byte order", {0, 0, 0, 255}, true, {10, 20, 30, 255}, {255, 255, 255, 255}, {10, 20, 30, 255}},
    {"a half-alpha colour over white, untextured",
     {255, 255, 255, 255},
     false,
     {},
     {128, 64, 0, 128},
     {255, 191, 127, 255}},
    {"a half-alpha colour modulating a white texel",
     {0, 0, 0, 255},
     true,
     {255, 255, 255, 255},
     {128, 64, 0, 128},
     {128, 64, 0, 255}},
};

// The half-alpha colour over white works out as 128 + 127 = 255, 64 + 127 = 191 and 0 + 127 = 127,
// because alpha 128 leaves 127/255 of the background. A white texel leaves the vertex colour
// alone, so the last case gives {128, 64, 0} over black.
TEST(SdlRmlRenderer, BlendsPremultipliedColoursAndTextures) {
    for (const BlendCase& c : kBlendCases) {
        SCOPED_TRACE(c.name);
        SurfaceTarget target(c.background);
        SdlRmlRenderer renderer(target.renderer());
        // All four texels are the same, so the result does not depend on where the texture is
        // sampled.
        const psx::rml::TextureHandle texture = c.textured ? renderer.generateTexture(texels(c.texel, 4), {2, 2}) : 0;
        if (c.textured) ASSERT_NE(texture, 0u);
        const auto mesh = renderer.compileGeometry(quad(0, 0, kSide, kSide, c.vertexColour), kQuad);
        renderer.renderGeometry(mesh, {}, texture);
        expect_near(target.pixel(4, 4), c.expected);
    }
}

TEST(SdlRmlRenderer, RefusesTexturesItCannotMake) {
    SurfaceTarget target({0, 0, 0, 255});
    SdlRmlRenderer renderer(target.renderer());
    // Enough bytes are passed in these three calls, so only the size can be the reason for the
    // refusal.
    EXPECT_EQ(renderer.generateTexture(texels({}, 16), {0, 16}), 0u);
    EXPECT_EQ(renderer.generateTexture(texels({}, 16), {16, 0}), 0u);
    // The product of the two sides is 16 and matches the 16 texels passed, so a check of the area
    // alone would let this size through.
    EXPECT_EQ(renderer.generateTexture(texels({}, 16), {-4, -4}), 0u);
    // Fewer bytes than the size asks for would be read past their end.
    EXPECT_EQ(renderer.generateTexture(texels({}, 3), {2, 2}), 0u);
    // Starts at 5 by 5 so that the reset to zero can be seen. This interface gives no handle for
    // the image file it is asked to load.
    Vector2i dimensions{5, 5};
    EXPECT_EQ(renderer.loadTexture(dimensions, "anything.png"), 0u);
    EXPECT_EQ(dimensions, (Vector2i{0, 0}));
    // The refusals took no handle.
    EXPECT_EQ(renderer.generateTexture(texels({}, 4), {2, 2}), 1u);
}

TEST(SdlRmlRenderer, ReleasedTextureDrawsUntexturedAndKeepsTheOtherHandles) {
    SurfaceTarget target({0, 0, 0, 255});
    SdlRmlRenderer renderer(target.renderer());
    const Rgba colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    // Handles must be exactly 1, 2 and 3, because the draws below name them by number.
    for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(renderer.generateTexture(texels(colours[i], 4), {2, 2}), i + 1);
    renderer.releaseTexture(2);
    // A repeated release, one of a handle never given out and one of 0 must leave textures 1 and 3
    // alone.
    renderer.releaseTexture(2);
    renderer.releaseTexture(7);
    renderer.releaseTexture(0);
    // A grey vertex colour shows where the texture is missing.
    const Rgba grey{100, 100, 100, 255};
    // Three strips side by side, covering columns 0 to 2, 3 to 4 and 5 to 7, one for each handle.
    const auto left = renderer.compileGeometry(quad(0, 0, 3, kSide, grey), kQuad);
    const auto middle = renderer.compileGeometry(quad(3, 0, 5, kSide, grey), kQuad);
    const auto right = renderer.compileGeometry(quad(5, 0, kSide, kSide, grey), kQuad);
    renderer.renderGeometry(left, {}, 1);
    renderer.renderGeometry(middle, {}, 2);
    renderer.renderGeometry(right, {}, 3);
    // Grey times red keeps 100 in the red channel only. The middle strip stays plain grey because
    // its texture is gone.
    expect_near(target.pixel(1, 4), {100, 0, 0, 255});
    expect_near(target.pixel(4, 4), grey);
    expect_near(target.pixel(6, 4), {0, 0, 100, 255});
    // A new texture never takes a released handle.
    EXPECT_EQ(renderer.generateTexture(texels({}, 4), {2, 2}), 4u);
}

TEST(SdlRmlRenderer, GeometryHandlesCountFromOneAndEmptyMeshesDrawNothing) {
    SurfaceTarget target({0, 0, 0, 255});
    SdlRmlRenderer renderer(target.renderer());
    const Rgba white{255, 255, 255, 255};
    // A mesh without indices still takes handle 1, so the next one gets 2.
    const auto empty = renderer.compileGeometry(quad(0, 0, kSide, kSide, white), {});
    EXPECT_EQ(empty, 1u);
    renderer.releaseGeometry(empty);
    const auto small = renderer.compileGeometry(quad(0, 0, 2, 2, white), kQuad);
    EXPECT_EQ(small, 2u);
    // Neither a released handle nor an unknown one may draw. This is read before the small mesh is
    // drawn, since that one covers (4, 4) too.
    renderer.renderGeometry(empty, {}, 0);
    renderer.renderGeometry(99, {}, 0);
    expect_near(target.pixel(4, 4), {0, 0, 0, 255});
    // The translation moves the mesh.
    renderer.renderGeometry(small, {4, 4}, 0);
    // The mesh covers 2 by 2 pixels at the origin. Moved by {4, 4} it fills columns and rows 4 to
    // 5, and nothing may remain where it was compiled.
    expect_near(target.pixel(1, 1), {0, 0, 0, 255});
    expect_near(target.pixel(5, 5), white);
    renderer.releaseGeometry(small);
    renderer.releaseGeometry(small);
    // Releasing mesh 2 twice does not hand its number out again.
    EXPECT_EQ(renderer.compileGeometry(quad(0, 0, 1, 1, white), kQuad), 3u);
}

// A mesh of two quads, red on the left half and blue on the right, drawn by ranges of its indices.
struct RangeCase {
    const char* name;
    // Positions in the index list, six to a quad; the ranges are cut at the mesh's 12 indices.
    std::size_t first, count;
    bool left, right;
};
const RangeCase kRangeCases[] = {
    {"the first quad", 0, 6, true, false},         {"the second quad", 6, 6, false, true},
    {"both", 0, 12, true, true},                   {"a count past the end stops there", 6, 100, false, true},
    {"a start past the end draws nothing", 12, 6, false, false}, {"no indices draw nothing", 0, 0, false, false},
};

TEST(SdlRmlRenderer, ARangeDrawsOnlyItsIndices) {
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 255};
    std::vector<Vertex> vertices = quad(0, 0, 4, kSide, red);
    for (const Vertex& v : quad(4, 0, kSide, kSide, blue)) vertices.push_back(v);
    const std::vector<int> indices{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    for (const RangeCase& c : kRangeCases) {
        SCOPED_TRACE(c.name);
        // Each case starts on a fresh black target, so a half drawn by an earlier range cannot
        // pass for this one's.
        SurfaceTarget target(black);
        SdlRmlRenderer renderer(target.renderer());
        const auto mesh = renderer.compileGeometry(vertices, indices);
        renderer.renderGeometryRange(mesh, {}, 0, c.first, c.count);
        expect_near(target.pixel(2, 4), c.left ? red : black);
        expect_near(target.pixel(6, 4), c.right ? blue : black);
    }
    // A translated draw leaves the mesh where it was compiled for the next one.
    SurfaceTarget target(black);
    SdlRmlRenderer renderer(target.renderer());
    const auto mesh = renderer.compileGeometry(vertices, indices);
    renderer.renderGeometryRange(mesh, {0, 4}, 0, 0, 6);
    expect_near(target.pixel(2, 2), black);
    expect_near(target.pixel(2, 6), red);
    // Row 2 of the blue quad would stay black if the offset of 4 from the draw before were still
    // in the stored vertices.
    renderer.renderGeometryRange(mesh, {}, 0, 6, 6);
    expect_near(target.pixel(6, 2), blue);
}

TEST(SdlRmlRenderer, ScissorRegionClipsFromTheNextEnable) {
    const Rgba white{255, 255, 255, 255};
    SurfaceTarget target({0, 0, 0, 255});
    SdlRmlRenderer renderer(target.renderer());
    const auto mesh = renderer.compileGeometry(quad(0, 0, kSide, kSide, white), kQuad);
    // With clipping off, the region is only remembered. SDL's clip must stay disabled until the
    // enable call below applies it.
    renderer.setScissorRegion(Rectanglei{{2, 2}, {4, 4}});
    SDL_Rect clip{};
    ASSERT_TRUE(SDL_GetRenderClipRect(target.renderer(), &clip));
    EXPECT_FALSE(SDL_RenderClipEnabled(target.renderer()));
    renderer.enableScissorRegion(true);
    ASSERT_TRUE(SDL_GetRenderClipRect(target.renderer(), &clip));
    // The region is given as two corners, while SDL wants a position and a size: {2, 2} to {4, 4}
    // becomes x 2, y 2, width 2, height 2.
    EXPECT_EQ((std::array{clip.x, clip.y, clip.w, clip.h}), (std::array{2, 2, 2, 2}));
    renderer.renderGeometry(mesh, {}, 0);
    // Pixel (3, 3) is the last inside the region; the other two lie beyond it on either side.
    expect_near(target.pixel(3, 3), white);
    expect_near(target.pixel(5, 5), {0, 0, 0, 255});
    expect_near(target.pixel(1, 1), {0, 0, 0, 255});
    renderer.enableScissorRegion(false);
    EXPECT_FALSE(SDL_RenderClipEnabled(target.renderer()));
    // The mesh is drawn again without the clip and now reaches a pixel that the region had kept
    // black.
    renderer.renderGeometry(mesh, {}, 0);
    expect_near(target.pixel(6, 6), white);
}

TEST(SdlRmlRenderer, RegionWhoseSecondCornerLiesBeforeTheFirstShowsNothing) {
    const Rgba white{255, 255, 255, 255};
    SurfaceTarget target({0, 0, 0, 255});
    SdlRmlRenderer renderer(target.renderer());
    const auto mesh = renderer.compileGeometry(quad(0, 0, kSide, kSide, white), kQuad);
    // Here clipping is on before the region is set, so the region has to take effect at once.
    renderer.enableScissorRegion(true);
    renderer.setScissorRegion(Rectanglei{{6, 6}, {2, 3}});
    // The corners give a width of -4 and a height of -3. Clipping must stay on with an empty area,
    // because dropping the clip would show the whole mesh.
    EXPECT_TRUE(SDL_RenderClipEnabled(target.renderer()));
    renderer.renderGeometry(mesh, {}, 0);
    // Swapping the corners would light (4, 4), and a minimum size of one pixel would light (6, 6).
    for (const auto& [x, y] : {std::pair{0, 0}, {4, 4}, {7, 7}, {6, 6}})
        expect_near(target.pixel(x, y), {0, 0, 0, 255});
}

TEST(SdlRmlRenderer, WithoutARendererEveryCallIsAccepted) {
    // With no SDL renderer, meshes are still stored and numbered, but no texture can be made. The
    // other calls must return without touching SDL's renderer.
    SdlRmlRenderer renderer(nullptr);
    const auto mesh = renderer.compileGeometry(quad(0, 0, 2, 2, {255, 255, 255, 255}), kQuad);
    EXPECT_EQ(mesh, 1u);
    EXPECT_EQ(renderer.generateTexture(texels({}, 4), {2, 2}), 0u);
    renderer.enableScissorRegion(true);
    renderer.setScissorRegion(Rectanglei{{0, 0}, {1, 1}});
    // Texture 1 was never made, so this draw brings a valid mesh together with an unknown texture.
    renderer.renderGeometry(mesh, {1, 1}, 1);
    renderer.releaseTexture(1);
    renderer.releaseGeometry(mesh);
    renderer.enableScissorRegion(false);
}

}  // namespace
