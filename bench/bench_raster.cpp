// Pixels per second of the triangle rasterizer on a fixed scene of 4000 triangles across VRAM:
// flat untextured, and 4-bit, 8-bit and 15-bit modulated textures, each opaque and in the
// additive semi-transparency mode; then the same scene Gouraud-shaded, untextured and with a
// modulated 15-bit texture, dithered. Last the textured sprite drawers on 4000 sprites: raw
// 4-bit (the commonest kind), and modulated 4-bit, 8-bit and 15-bit, opaque and additive.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "gpu/clut_load.hpp"
#include "gpu/draw_mode_commands.hpp"
#include "gpu/gpu_state.hpp"
#include "gpu/raster/sprite_drawer.hpp"
#include "gpu/raster/triangle_setup.hpp"
#include "gpu/raster/triangle_walk.hpp"

namespace {

using namespace psx::gpu;

struct Triangle {
    PolygonVertex p[3];
};

// Triangles of 8 to 96 pixels a side in the left 640 columns; texture coordinates within one
// 64 x 64 texel area, so the texel cache sees a game's typical locality.
std::vector<Triangle> makeScene() {
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> x(0, 560), y(0, 420), size(8, 96), uv(0, 63), colour(64, 192);
    std::vector<Triangle> scene(4000);
    for (Triangle& t : scene) {
        const int x0 = x(random), y0 = y(random), k = colour(random);
        for (PolygonVertex& v : t.p) {
            v = PolygonVertex{.x = x0 + size(random), .y = y0 + size(random), .u = uv(random), .v = uv(random)};
            v.r = v.g = v.b = k;
        }
    }
    return scene;
}

// The scene with a colour of its own at every vertex, for the shaded instances.
std::vector<Triangle> shadeScene(std::vector<Triangle> scene) {
    std::mt19937 random(4321);
    std::uniform_int_distribution<int> colour(32, 224);
    for (Triangle& t : scene)
        for (PolygonVertex& v : t.p) v.r = colour(random), v.g = colour(random), v.b = colour(random);
    return scene;
}

std::int64_t pixelsOf(GpuState& state, const std::vector<Triangle>& scene) {
    std::int64_t pixels = 0;
    for (Triangle t : scene)
        walkTriangle<false>(state, t.p, [&](std::int32_t, std::int32_t xs, std::int32_t xe, auto&, auto&) {
            pixels += xe > xs ? xe - xs : 0;
        });
    return pixels;
}

// Textures and CLUTs in the right part of VRAM, away from the drawn area; no texel is 0.
void fillTextures(GpuState& state) {
    std::mt19937 random(99);
    for (int y = 0; y < 512; ++y)
        for (int x = 640; x < 1024; ++x) state.GPURAM[y][x] = static_cast<std::uint16_t>(random() | 0x0421);
}

struct Sprite {
    std::int32_t x, y, w, h;
    std::uint8_t u, v;
    std::uint32_t colour;
};

// Sprites of 8 to 64 pixels a side in the left 640 columns, textured from the same 64 x 64
// texel area as the triangles.
std::vector<Sprite> makeSprites(std::int64_t& pixels) {
    std::mt19937 random(4321);
    std::uniform_int_distribution<int> x(0, 576), y(0, 448), size(8, 64), uv(0, 63), colour(64, 192);
    std::vector<Sprite> sprites(4000);
    pixels = 0;
    for (Sprite& sprite : sprites) {
        const auto k = static_cast<std::uint32_t>(colour(random));
        sprite = Sprite{x(random), y(random), size(random), size(random), static_cast<std::uint8_t>(uv(random)),
                        static_cast<std::uint8_t>(uv(random)), k | k << 8 | k << 16};
        pixels += std::int64_t{sprite.w} * sprite.h;
    }
    return sprites;
}

void useTexture(GpuState& state, TextureDepth depth) {
    setTexturePage(state, 640 / 64 | 2 << 5 | static_cast<std::uint32_t>(depth) << 7);
    if (depth == TextureDepth::Bits4) loadClut4(state, 1008 / 16 | 500 << 6);
    if (depth == TextureDepth::Bits8) loadClut8(state, 768 / 16 | 501 << 6);
}

// Repeats draw(), which draws scenePixels pixels, for 400 ms and prints the rate.
template <typename Draw>
void report(const char* name, GpuState& state, std::int64_t scenePixels, Draw draw) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::int64_t pixels = 0;
    Clock::duration elapsed{};
    do {
        draw();
        state.DrawTimeAvail = 0;
        pixels += scenePixels;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(400));
    const double seconds = std::chrono::duration<double>(elapsed).count();
    std::printf("%s: %.1f Mpixels/s\n", name, static_cast<double>(pixels) / seconds / 1e6);
}

template <TriangleKind K>
void measure(const char* name, GpuState& state, const std::vector<Triangle>& scene, std::int64_t scenePixels) {
    if constexpr (K.textured) useTexture(state, K.depth);
    report(name, state, scenePixels, [&] {
        for (Triangle t : scene) triangleSetup<K>(state, t.p);
    });
}

template <Blend B, TextureDepth D, TexelColour T>
void measureSprites(const char* name, GpuState& state, const std::vector<Sprite>& sprites, std::int64_t pixels) {
    useTexture(state, D);
    report(name, state, pixels, [&] {
        for (const Sprite& p : sprites) spriteDrawer<B, false, D, 0, T>(state, p.x, p.y, p.w, p.h, p.u, p.v, p.colour);
    });
}

}  // namespace

int main() {
    if (!GPU_Init(false, 0, 239)) {
        std::fprintf(stderr, "bench_raster: no VRAM\n");
        return 1;
    }
    GpuState& state = processState();
    powerReset();
    state.ClipX0 = state.ClipY0 = 0;
    state.ClipX1 = 1023;
    state.ClipY1 = 511;
    fillTextures(state);
    const std::vector<Triangle> scene = makeScene();
    const std::int64_t pixels = pixelsOf(state, scene);

    using enum Blend;
    using enum TexelColour;
    using enum TextureDepth;
    measure<untexturedTriangle(Opaque, false)>("raster_untextured_opaque", state, scene, pixels);
    measure<untexturedTriangle(Add, false)>("raster_untextured_semi", state, scene, pixels);
    measure<texturedTriangle(Modulated, Bits4, Opaque, false)>("raster_4bit_opaque", state, scene, pixels);
    measure<texturedTriangle(Modulated, Bits4, Add, false)>("raster_4bit_semi", state, scene, pixels);
    measure<texturedTriangle(Modulated, Bits8, Opaque, false)>("raster_8bit_opaque", state, scene, pixels);
    measure<texturedTriangle(Modulated, Bits8, Add, false)>("raster_8bit_semi", state, scene, pixels);
    measure<texturedTriangle(Modulated, Bits15, Opaque, false)>("raster_15bit_opaque", state, scene, pixels);
    measure<texturedTriangle(Modulated, Bits15, Add, false)>("raster_15bit_semi", state, scene, pixels);
    const std::vector<Triangle> shaded = shadeScene(scene);
    state.dtd = 1;
    measure<gouraud(untexturedTriangle(Opaque, false))>("raster_gouraud_untextured_opaque", state, shaded, pixels);
    measure<gouraud(untexturedTriangle(Add, false))>("raster_gouraud_untextured_semi", state, shaded, pixels);
    measure<gouraud(texturedTriangle(Modulated, Bits15, Opaque, false))>("raster_gouraud_15bit_opaque", state, shaded,
                                                                         pixels);
    measure<gouraud(texturedTriangle(Modulated, Bits15, Add, false))>("raster_gouraud_15bit_semi", state, shaded,
                                                                      pixels);
    state.dtd = 0;

    std::int64_t spritePixels = 0;
    const std::vector<Sprite> sprites = makeSprites(spritePixels);
    measureSprites<Opaque, Bits4, Raw>("sprite_4bit_raw_opaque", state, sprites, spritePixels);
    measureSprites<Opaque, Bits4, Modulated>("sprite_4bit_opaque", state, sprites, spritePixels);
    measureSprites<Add, Bits4, Modulated>("sprite_4bit_semi", state, sprites, spritePixels);
    measureSprites<Opaque, Bits8, Modulated>("sprite_8bit_opaque", state, sprites, spritePixels);
    measureSprites<Add, Bits8, Modulated>("sprite_8bit_semi", state, sprites, spritePixels);
    measureSprites<Opaque, Bits15, Modulated>("sprite_15bit_opaque", state, sprites, spritePixels);
    measureSprites<Add, Bits15, Modulated>("sprite_15bit_semi", state, sprites, spritePixels);
    freeVram();
    return 0;
}
