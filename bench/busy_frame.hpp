#pragma once
// The busy frame the record benchmarks measure: a texture upload, a fill, then 4000 textured
// primitives (flat 4-bit quads, Gouraud-shaded 15-bit triangles, 8-bit sprites) of 8 to 64
// pixels a side in the left 640 columns, sampling textures in the right part of VRAM, with a
// texture-page change every 50 primitives. And the round the benchmarks time it in.

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "gpu/gpu_device.hpp"

namespace busy_frame {

inline constexpr int kPrimitives = 4000;

inline std::uint32_t position(int x, int y) {
    return (static_cast<std::uint32_t>(y) & 0x7FF) << 16 | (static_cast<std::uint32_t>(x) & 0x7FF);
}
inline std::uint32_t texel(int u, int v, std::uint32_t high) {
    return high << 16 | static_cast<std::uint32_t>(v & 0xFF) << 8 | static_cast<std::uint32_t>(u & 0xFF);
}

// Texture pages at columns 640 to 1023; CLUTs in rows 500 to 511 of the same columns.
inline constexpr std::uint32_t kPage4 = 640 / 64;
inline constexpr std::uint32_t kPage8 = 768 / 64;
inline constexpr std::uint32_t kPage15 = 896 / 64;
inline constexpr std::uint32_t kClut4 = 640 / 16 | 500 << 6;
inline constexpr std::uint32_t kClut8 = 768 / 16 | 501 << 6;

inline std::vector<std::uint32_t> makeFrame() {
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> x(0, 576), y(0, 448), size(8, 64), uv(0, 63), colour(64, 192);
    std::vector<std::uint32_t> words = {0xE3000000, 0xE4000000 | 511 << 10 | 639, 0xE5000000, 0xE6000000,
                                        0x02102030, 0, 240u << 16 | 640};
    // A 64 x 16 texture strip of the 15-bit page, uploaded every frame.
    words.insert(words.end(), {0xA0000000, 64u << 16 | 896, 16u << 16 | 64});
    for (int i = 0; i < 64 * 16 / 2; ++i) words.push_back(static_cast<std::uint32_t>(random()) | 0x04210421);
    const std::uint32_t pages[] = {kPage4 | 0 << 7, kPage15 | 2 << 7, kPage8 | 1 << 7};
    for (int i = 0; i < kPrimitives; ++i) {
        const int kind = (i / 50) % 3;
        if (i % 50 == 0) words.push_back(0xE1000000 | pages[kind] | 1 << 9);
        const int x0 = x(random), y0 = y(random), k = colour(random);
        const std::uint32_t grey = static_cast<std::uint32_t>(k * 0x010101);
        auto corner = [&] { return position(x0 + size(random), y0 + size(random)); };
        if (kind == 0) {  // flat modulated 4-bit quad
            words.push_back(0x2C000000 | grey);
            words.insert(words.end(), {corner(), texel(uv(random), uv(random), kClut4)});
            words.insert(words.end(), {corner(), texel(uv(random), uv(random), pages[0])});
            words.insert(words.end(), {corner(), texel(uv(random), uv(random), 0)});
            words.insert(words.end(), {corner(), texel(uv(random), uv(random), 0)});
        } else if (kind == 1) {  // Gouraud-shaded modulated 15-bit triangle
            words.insert(words.end(), {0x34000000 | grey, corner(), texel(uv(random), uv(random), 0)});
            words.insert(words.end(), {grey ^ 0x203040, corner(), texel(uv(random), uv(random), pages[1])});
            words.insert(words.end(), {grey ^ 0x402010, corner(), texel(uv(random), uv(random), 0)});
        } else {  // 8-bit sprite
            words.insert(words.end(), {0x64000000 | grey, position(x0, y0), texel(uv(random), uv(random), kClut8),
                                       static_cast<std::uint32_t>(size(random)) << 16 |
                                           static_cast<std::uint32_t>(size(random))});
        }
    }
    return words;
}

// Textures and CLUTs of the right part of VRAM: no texel and no CLUT entry is 0.
inline void loadTextures(psx::gpu::GpuDevice& device) {
    std::mt19937 random(99);
    std::vector<std::uint16_t> pixels(384 * 512);
    for (std::uint16_t& p : pixels) p = static_cast<std::uint16_t>(random() | 0x0421);
    device.loadImage(640, 0, 384, 512, pixels, 0);
}

// Seconds per frame over one round of at least 300 ms.
template <typename Frame>
double roundSeconds(Frame& frame) {
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int frames = 0;
    std::chrono::steady_clock::duration elapsed{};
    do {
        frame();
        ++frames;
        elapsed = std::chrono::steady_clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(300));
    return std::chrono::duration<double>(elapsed).count() / frames;
}

}  // namespace busy_frame
