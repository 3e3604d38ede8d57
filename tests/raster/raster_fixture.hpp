#pragma once
// Drawing straight through the rasterizer's instances on a freshly reset GPU record whose
// drawing area is all of VRAM, with a texture whose texels tell the coordinates they were
// fetched from.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gpu/draw_mode_commands.hpp"
#include "gpu/raster/triangle_instance.hpp"
#include "tests/gpu/draw_fixture.hpp"

namespace psx::gpu::testing {

class RasterFixture : public DrawFixture {
protected:
    static PolygonVertex vertex(int x, int y, int u = 0, int v = 0, int r = 128, int g = 128, int b = 128) {
        return PolygonVertex{.x = x, .y = y, .u = u, .v = v, .r = r, .g = g, .b = b};
    }

    template <TriangleKind K>
    void draw(PolygonVertex v0, PolygonVertex v1, PolygonVertex v2) {
        PolygonVertex p[3] = {v0, v1, v2};
        triangleSetup<K>(s, p);
    }

    // GP0 0xE1's page bits: base column x (a multiple of 64), base row y (0 or 256), depth 0-3.
    void setPage(int x, int y, int depth, int abr = 0) {
        setTexturePage(s, static_cast<std::uint32_t>(x / 64 | (y / 256) << 4 | abr << 5 | depth << 7));
    }
    void setWindow(int maskX, int maskY, int offsetX, int offsetY) {
        const std::uint32_t word = 0xE2000000u | maskX | maskY << 5 | offsetX << 10 | offsetY << 15;
        setTextureWindow(s, &word);
    }

    // A 15-bit texture at page column 512, row 0, whose texel (u, v) is 0x8000 | u | v << 8 for
    // v below 128: never 0, and a raw opaque draw copies it unchanged.
    static constexpr int kCoordinatePageX = 512;
    static constexpr std::uint16_t coordinateTexel(int u, int v) {
        return static_cast<std::uint16_t>(0x8000 | (u & 0xFF) | (v & 0x7F) << 8);
    }
    void useCoordinateTexture() {
        for (int v = 0; v < 256; ++v)
            for (int u = 0; u < 256; ++u) setPixel(kCoordinatePageX + u, v, coordinateTexel(u, v));
        setPage(kCoordinatePageX, 0, 2);
    }
};

// The rows a walk hands to its span, in the order walked.
struct SpanCall {
    int y, xStart, xEnd;
    bool operator==(const SpanCall&) const = default;
};
inline void PrintTo(const SpanCall& c, std::ostream* os) {
    *os << "{y " << c.y << ": " << c.xStart << ".." << c.xEnd << "}";
}

}  // namespace psx::gpu::testing
