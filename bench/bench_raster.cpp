// Pixels per second of the flat triangle rasterizer on a fixed scene of 4000 triangles across
// VRAM: untextured, and 4-bit, 8-bit and 15-bit modulated textures, each opaque and in the
// additive semi-transparency mode.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "gpu/clut_load.hpp"
#include "gpu/draw_mode_commands.hpp"
#include "gpu/gpu_state.hpp"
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

template <TriangleKind K>
void measure(const char* name, GpuState& state, const std::vector<Triangle>& scene, std::int64_t scenePixels) {
    if constexpr (K.textured) {
        const int depth = static_cast<int>(K.depth);
        setTexturePage(state, 640 / 64 | 2 << 5 | static_cast<std::uint32_t>(depth) << 7);
        if (K.depth == TextureDepth::Bits4) loadClut4(state, 1008 / 16 | 500 << 6);
        if (K.depth == TextureDepth::Bits8) loadClut8(state, 768 / 16 | 501 << 6);
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::int64_t pixels = 0;
    Clock::duration elapsed{};
    do {
        for (Triangle t : scene) triangleSetup<K>(state, t.p);
        state.DrawTimeAvail = 0;
        pixels += scenePixels;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(400));
    const double seconds = std::chrono::duration<double>(elapsed).count();
    std::printf("%s: %.1f Mpixels/s\n", name, static_cast<double>(pixels) / seconds / 1e6);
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
    freeVram();
    return 0;
}
