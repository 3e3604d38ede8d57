#pragma once
// Polygon commands sent word by word to the GP0 port of a freshly reset GPU record whose
// drawing area is all of VRAM, with ways to draw the same triangles straight through the
// rasterizer instance of a given kind and to see the records a handler hands to its setup.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "gpu/command_table.hpp"
#include "gpu/raster/polygon_command.hpp"
#include "gpu/raster/triangle_setup.hpp"
#include "tests/gpu/draw_fixture.hpp"

namespace psx::gpu::testing {

inline constexpr std::int32_t kRunnerCost = 2;
inline constexpr std::int32_t kUntexturedCost = 82;
inline constexpr std::int32_t kTexturedCost = 262;
inline constexpr std::int32_t kUntexturedSecondHalfCost = 46;
inline constexpr std::int32_t kTexturedSecondHalfCost = 226;
inline constexpr std::int32_t kClut4Cost = 16;
inline constexpr std::int32_t kClut8Cost = 256;

// Bits 16-31 of the texture words that carry neither the CLUT nor the page.
inline constexpr std::uint32_t kUnusedHigh = 0xFFFF;

constexpr std::uint32_t texel(int u, int v, std::uint32_t high) {
    return static_cast<std::uint32_t>(u & 0xFF) | static_cast<std::uint32_t>(v & 0xFF) << 8 | high << 16;
}
// Texture-page halfword: base column x (a multiple of 64), base row y (0 or 256).
constexpr std::uint32_t page(std::uint32_t abr, std::uint32_t depth, int x = 0, int y = 0) {
    return static_cast<std::uint32_t>(x / 64) | static_cast<std::uint32_t>(y / 256) << 4 | abr << 5 | depth << 7;
}
// CLUT halfword of a table at column x (a multiple of 16), row y.
constexpr std::uint16_t clutAt(int x, int y) { return static_cast<std::uint16_t>(x / 16 | y << 6); }
constexpr std::uint32_t drawMode(std::uint32_t abr, std::uint32_t depth, std::uint32_t extra = 0) {
    return 0xE1000000 | abr << 5 | depth << 7 | extra;
}
constexpr std::uint32_t maskBits(bool set, bool test) { return 0xE6000000 | (set ? 1u : 0u) | (test ? 2u : 0u); }
inline constexpr std::uint32_t kClearCache = 0x01000000;

constexpr bool isTexturedOpcode(std::uint32_t opcode) { return (opcode & 0x04) != 0; }
constexpr bool isQuadOpcode(std::uint32_t opcode) { return (opcode & 0x08) != 0; }

// A copy of all of VRAM.
using VramImage = std::unique_ptr<std::uint16_t[]>;

// One corner of a command: position in the command's 11-bit coordinates, texel coordinates.
struct Corner {
    int x = 0, y = 0, u = 0, v = 0;
};

// The integer fields of a record, comparable.
struct VertexFields {
    std::int32_t x, y, u, v, r, g, b;
    bool operator==(const VertexFields&) const = default;
};
inline VertexFields fieldsOf(const PolygonVertex& p) { return {p.x, p.y, p.u, p.v, p.r, p.g, p.b}; }
inline void PrintTo(const VertexFields& f, std::ostream* os) {
    *os << "{(" << f.x << ", " << f.y << ") uv (" << f.u << ", " << f.v << ") rgb (" << f.r << ", " << f.g << ", "
        << f.b << ")}";
}

// The triangles that reached a recording setup, records as they arrived.
inline std::vector<std::array<PolygonVertex, 3>>& recordedTriangles() {
    static std::vector<std::array<PolygonVertex, 3>> triangles;
    return triangles;
}
inline void recordingSetup(GpuState&, PolygonVertex (&v)[3]) { recordedTriangles().push_back({v[0], v[1], v[2]}); }

// A handler instance that hands its records to the recording setup.
template <bool Quad, TriangleKind K>
inline constexpr CommandHandler kRecordingHandler = &polygonCommand<Quad, K, &recordingSetup>;

// Draws through the instance of a kind chosen at run time, flat or Gouraud.
template <const auto& Kinds, std::size_t... I>
bool drawKindOf(TriangleKind kind, GpuState& s, PolygonVertex (&v)[3], std::index_sequence<I...>) {
    return ((kind == Kinds[I] && (triangleSetup<Kinds[I]>(s, v), true)) || ...);
}
inline bool drawKind(TriangleKind kind, GpuState& s, PolygonVertex (&v)[3]) {
    return drawKindOf<kFlatTriangleKinds>(kind, s, v, std::make_index_sequence<kFlatTriangleInstances>{}) ||
           drawKindOf<kGouraudTriangleKinds>(kind, s, v, std::make_index_sequence<kGouraudTriangleInstances>{});
}

class PolygonFixture : public DrawFixture {
protected:
    static constexpr std::size_t kVramBytes = kVramPixels * sizeof(std::uint16_t);

    void SetUp() override {
        DrawFixture::SetUp();
        recordedTriangles().clear();
    }


    // The words of a flat polygon, a quad's fourth corner included: vertex 0's texture word
    // carries the CLUT, vertex 1's the page, the others kUnusedHigh.
    static std::vector<std::uint32_t> polygonWords(std::uint32_t opcode, std::uint32_t colour,
                                                   std::span<const Corner> corners, std::uint16_t clut = 0,
                                                   std::uint32_t texturePage = 0) {
        std::vector<std::uint32_t> words{opcode << 24 | (colour & 0xFFFFFF)};
        for (std::size_t i = 0; i < corners.size(); ++i) {
            words.push_back(position(corners[i].x, corners[i].y));
            if (!isTexturedOpcode(opcode)) continue;
            const std::uint32_t high = i == 0 ? clut : i == 1 ? texturePage : kUnusedHigh;
            words.push_back(texel(corners[i].u, corners[i].v, high));
        }
        return words;
    }
    // The words of a Gouraud polygon, a quad's fourth corner included: vertex i's colour word is
    // colours[i] (word 0 with the opcode on top), texture words as in polygonWords.
    static std::vector<std::uint32_t> gouraudWords(std::uint32_t opcode, std::span<const Corner> corners,
                                                   std::span<const std::uint32_t> colours, std::uint16_t clut = 0,
                                                   std::uint32_t texturePage = 0) {
        std::vector<std::uint32_t> words;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            words.push_back(i == 0 ? opcode << 24 | (colours[0] & 0xFFFFFF) : colours[i]);
            words.push_back(position(corners[i].x, corners[i].y));
            if (!isTexturedOpcode(opcode)) continue;
            const std::uint32_t high = i == 0 ? clut : i == 1 ? texturePage : kUnusedHigh;
            words.push_back(texel(corners[i].u, corners[i].v, high));
        }
        return words;
    }
    void send(std::span<const std::uint32_t> words) {
        for (std::uint32_t word : words) writeGp0(s, word);
    }
    void sendPolygon(std::uint32_t opcode, std::uint32_t colour, std::span<const Corner> corners,
                     std::uint16_t clut = 0, std::uint32_t texturePage = 0) {
        send(polygonWords(opcode, colour, corners, clut, texturePage));
    }

    // A record as a command decodes it, with the drawing offset of the state.
    PolygonVertex vertex(const Corner& c, std::uint32_t colour) const {
        PolygonVertex v;
        v.x = c.x + s.OffsX;
        v.y = c.y + s.OffsY;
        v.u = c.u;
        v.v = c.v;
        v.r = static_cast<std::int32_t>(colour & 0xFF);
        v.g = static_cast<std::int32_t>((colour >> 8) & 0xFF);
        v.b = static_cast<std::int32_t>((colour >> 16) & 0xFF);
        return v;
    }
    // Draws corners a, b, c straight through the instance of kind, in one colour or each in its own.
    void drawDirect(TriangleKind kind, const Corner& a, const Corner& b, const Corner& c, std::uint32_t colour) {
        drawDirect(kind, a, b, c, {colour, colour, colour});
    }
    void drawDirect(TriangleKind kind, const Corner& a, const Corner& b, const Corner& c,
                    const std::array<std::uint32_t, 3>& colours) {
        PolygonVertex v[3] = {vertex(a, colours[0]), vertex(b, colours[1]), vertex(c, colours[2])};
        ASSERT_TRUE(drawKind(kind, s, v));
    }

    VramImage vram() const {
        VramImage pixels = std::make_unique_for_overwrite<std::uint16_t[]>(kVramPixels);
        std::memcpy(pixels.get(), s.GPURAM, kVramBytes);
        return pixels;
    }
    void restoreVram(const VramImage& pixels) { std::memcpy(s.GPURAM, pixels.get(), kVramBytes); }
    // Every halfword random, bit 15 included.
    void fillVramRandomly(std::uint32_t seed) {
        std::mt19937 random(seed);
        for (int y = 0; y < kVramHeight; ++y)
            for (int x = 0; x < kVramWidth; ++x) s.GPURAM[y][x] = static_cast<std::uint16_t>(random());
    }
    // Two VRAM images alike, or how many pixels differ.
    static ::testing::AssertionResult sameVram(const VramImage& a, const VramImage& b) {
        if (std::memcmp(a.get(), b.get(), kVramBytes) == 0) return ::testing::AssertionSuccess();
        int n = 0;
        for (std::size_t i = 0; i < kVramPixels; ++i) n += a[i] != b[i];
        return ::testing::AssertionFailure() << n << " pixels differ";
    }
};

// What each polygon opcode is, by the command's definition rather than by its bits; the flat
// rows 0x20-0x2F and the Gouraud rows 0x30-0x3F share the low four bits' meaning.
enum class PolygonTexture { None, Modulated, Raw };
struct PolygonRow {
    std::uint32_t offset;  // opcode & 0xF
    PolygonTexture texture;
    bool semiTransparent;
    bool quad;
};
inline constexpr PolygonRow kPolygonRows[] = {
    {0x0, PolygonTexture::None, false, false},      {0x1, PolygonTexture::None, false, false},
    {0x2, PolygonTexture::None, true, false},       {0x3, PolygonTexture::None, true, false},
    {0x4, PolygonTexture::Modulated, false, false}, {0x5, PolygonTexture::Raw, false, false},
    {0x6, PolygonTexture::Modulated, true, false},  {0x7, PolygonTexture::Raw, true, false},
    {0x8, PolygonTexture::None, false, true},       {0x9, PolygonTexture::None, false, true},
    {0xA, PolygonTexture::None, true, true},        {0xB, PolygonTexture::None, true, true},
    {0xC, PolygonTexture::Modulated, false, true},  {0xD, PolygonTexture::Raw, false, true},
    {0xE, PolygonTexture::Modulated, true, true},   {0xF, PolygonTexture::Raw, true, true},
};

// The flat instance a row's cell must reach, written out from the command's definition.
inline TriangleKind expectedFlatKind(const PolygonRow& row, std::uint32_t abr, bool maskTest, std::uint32_t texMode) {
    constexpr Blend kModeOfAbr[] = {Blend::Average, Blend::Add, Blend::Subtract, Blend::AddQuarter};
    constexpr TextureDepth kDepthOfTexMode[] = {TextureDepth::Bits4, TextureDepth::Bits8, TextureDepth::Bits15,
                                                TextureDepth::Bits15};
    const Blend blend = row.semiTransparent ? kModeOfAbr[abr & 3] : Blend::Opaque;
    if (row.texture == PolygonTexture::None) return untexturedTriangle(blend, maskTest);
    const TexelColour texel = row.texture == PolygonTexture::Raw ? TexelColour::Raw : TexelColour::Modulated;
    return texturedTriangle(texel, kDepthOfTexMode[texMode & 3], blend, maskTest);
}

}  // namespace psx::gpu::testing
