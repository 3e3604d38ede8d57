// The image blit and the pane pipelines on the machine's GPU: a faded sub-rectangle of an image,
// and a pane between leaning seams, tinted, desaturated and blended over what the target holds.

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

using Rgba = std::array<std::uint8_t, 4>;

Rgba pixel_at(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &pixels[(y * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

struct BlitBlock {
    float fade[4];
    float source[4];
};

struct PaneVertexBlock {
    float origin[2];
    float axisU[2];
    float axisV[2];
    float viewport[2];
};

struct PaneFragmentBlock {
    float tint[4];
    float seam[4];
};

// A 4 x 4 image whose texel (x, y) is (40·x + 20, 40·y + 20, 200 − 40·x, 17).
std::vector<std::uint8_t> grid_image() {
    std::vector<std::uint8_t> bytes;
    for (std::uint8_t y = 0; y < 4; ++y)
        for (std::uint8_t x = 0; x < 4; ++x)
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(40 * x + 20), static_cast<std::uint8_t>(40 * y + 20),
                                       static_cast<std::uint8_t>(200 - 40 * x), 17});
    return bytes;
}

using ImageBlit = TargetDrawTest;

TEST_F(ImageBlit, ASubRectangleScaledByTheFadeFactorAndOpaque) {
    const std::vector<std::uint8_t> image = grid_image();
    SDL_GPUTexture* texture = textureOf({4, 4}, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, image);
    struct Row {
        float fade;
        float source[4];
        // Texel columns and rows that the 2 x 2 target's pixels show.
        std::uint32_t texelX[2];
        std::uint32_t texelY[2];
    };
    const Row rows[] = {
        {1.0f, {0.0f, 0.0f, 1.0f, 1.0f}, {1, 3}, {1, 3}},
        {0.5f, {0.5f, 0.25f, 0.5f, 0.5f}, {2, 3}, {1, 2}},
        {0.0f, {0.25f, 0.5f, 0.25f, 0.25f}, {1, 1}, {2, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "fade " << row.fade << " from " << row.source[0] << "," << row.source[1]);
        const BlitBlock block{.fade = {row.fade, 0, 0, 0},
                              .source = {row.source[0], row.source[1], row.source[2], row.source[3]}};
        const std::vector<std::uint8_t> pixels =
            draw({2, 2}, TargetDraw{.pipeline = renderer->imagePipeline(),
                                    .texture = texture,
                                    .sampler = renderer->nearestSampler(),
                                    .fragmentUniform = uniform_bytes(block),
                                    .vertexUniform = {}});
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < 2; ++x) {
                const std::uint8_t* texel = &image[(row.texelY[y] * 4 + row.texelX[x]) * 4];
                const Rgba expected{static_cast<std::uint8_t>(std::lround(texel[0] * row.fade)),
                                    static_cast<std::uint8_t>(std::lround(texel[1] * row.fade)),
                                    static_cast<std::uint8_t>(std::lround(texel[2] * row.fade)), 255};
                EXPECT_EQ(pixel_at(pixels, 2, x, y), expected) << "pixel " << x << "," << y;
            }
    }
}

// Half covered, so that the coverage blend shows.
constexpr std::uint8_t kBackground[4] = {0, 0, 255, 128};
constexpr TextureSize kPaneTarget{16, 16};
// The pane covers target pixels 2..13 both ways.
constexpr PaneVertexBlock kPaneGeometry{.origin = {2, 2}, .axisU = {12, 0}, .axisV = {0, 12}, .viewport = {16, 16}};

class Pane : public TargetDrawTest {
protected:
    std::vector<std::uint8_t> drawPane(SDL_GPUTexture* texture, const PaneFragmentBlock& block) {
        TargetDraw call{.pipeline = renderer->panePipeline(),
                        .texture = texture,
                        .sampler = renderer->nearestSampler(),
                        .fragmentUniform = uniform_bytes(block),
                        .vertexUniform = uniform_bytes(kPaneGeometry),
                        .vertices = 6};
        std::copy(std::begin(kBackground), std::end(kBackground), call.clear);
        return draw(kPaneTarget, call);
    }
};

// The left seam leans from x = 4 at the top of the target to x = 8 at the bottom; the right one
// stands at x = 12. A pixel is kept when its centre lies between them.
TEST_F(Pane, SeamsClipThePaneAndItsCornersShowTheirQuadrants) {
    const std::vector<std::uint8_t> quadrants{200, 0, 0, 255, 0, 200, 0, 255, 0, 0, 200, 255, 90, 90, 90, 255};
    SDL_GPUTexture* texture = textureOf({2, 2}, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, quadrants);
    const PaneFragmentBlock block{.tint = {1, 1, 1, 0}, .seam = {4, 8, 12, 12}};
    const std::vector<std::uint8_t> pixels = drawPane(texture, block);
    const Rgba background{kBackground[0], kBackground[1], kBackground[2], kBackground[3]};
    const Rgba topLeft{200, 0, 0, 255}, topRight{0, 200, 0, 255}, bottomLeft{0, 0, 200, 255},
        bottomRight{90, 90, 90, 255};
    struct Probe {
        std::uint32_t x, y;
        Rgba expected;
    };
    const Probe probes[] = {
        {4, 2, background},   // centre 4.5 left of the seam at 4.625
        {5, 2, topLeft},      // 5.5 right of it
        {11, 2, topRight},    // 11.5 left of the right seam
        {12, 2, background},  // 12.5 right of it, though inside the pane
        {6, 13, background},  // 6.5 left of the seam at 7.375
        {7, 13, bottomLeft},  // 7.5 right of it
        {11, 13, bottomRight},
        {8, 1, background},   // above the pane
        {8, 14, background},  // below it
    };
    for (const Probe& probe : probes)
        EXPECT_EQ(pixel_at(pixels, kPaneTarget.width, probe.x, probe.y), probe.expected)
            << "pixel " << probe.x << "," << probe.y;
}

// One half-covering texel over the opaque blue background, through tints and desaturation.
TEST_F(Pane, TintAndDesaturationThenBlendedOverTheTarget) {
    const std::vector<std::uint8_t> texel{200, 100, 50, 128};
    SDL_GPUTexture* texture = textureOf({1, 1}, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, texel);
    struct Row {
        const char* name;
        float tint[4];
    };
    const Row rows[] = {
        {"untinted", {1, 1, 1, 0}},
        {"tinted", {1, 0.5f, 0.25f, 0}},
        {"grey", {1, 1, 1, 1}},
        {"half grey, tinted", {0.5f, 1, 1, 0.5f}},
        {"grey beyond one", {1, 1, 1, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PaneFragmentBlock block{.tint = {row.tint[0], row.tint[1], row.tint[2], row.tint[3]},
                                      .seam = {0, 0, 16, 16}};
        const std::vector<std::uint8_t> pixels = drawPane(texture, block);
        std::array<double, 3> rgb{};
        for (int c = 0; c < 3; ++c) rgb[c] = texel[c] / 255.0 * row.tint[c];
        const double grey = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
        const double amount = std::clamp(static_cast<double>(row.tint[3]), 0.0, 1.0);
        const double alpha = texel[3] / 255.0;
        for (std::uint32_t c = 0; c < 4; ++c) {
            const double source = c < 3 ? rgb[c] + (grey - rgb[c]) * amount : alpha;
            const double destination = kBackground[c] / 255.0;
            const double blended = c < 3 ? source * alpha + destination * (1 - alpha) : alpha + destination * (1 - alpha);
            const int expected = static_cast<int>(std::lround(blended * 255.0));
            EXPECT_NEAR(pixel_at(pixels, kPaneTarget.width, 8, 8)[c], expected, 1) << "channel " << c;
        }
    }
}

}  // namespace
