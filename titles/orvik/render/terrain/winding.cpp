// Back-face and size tests of terrain polygons. The winding tests run NCLIP on the GTE as the
// game does, so the GTE's screen registers and MAC0 are left as the game's routine leaves them.

#include <array>

#include "devices/gte/gte.hpp"
#include "titles/orvik/render/gte_words.hpp"
#include "titles/orvik/render/terrain/terrain_draw_context.hpp"
#include "titles/orvik/render/terrain/terrain_packet.hpp"

namespace orvik {

namespace {

using namespace gte_words;

constexpr std::uint32_t kDoubleSided = 1;
constexpr std::uint32_t kReversed = 0x100;

// Flips the sign for a reversed polygon, so that callers test one sense: -40 with kReversed set
// counts as 40, and 0 stays 0.
std::int32_t facingArea(std::int32_t mac0, std::uint32_t flags) { return (flags & kReversed) != 0 ? -mac0 : mac0; }

std::int16_t xOf(std::uint32_t word) { return static_cast<std::int16_t>(word & 0xFFFF); }
std::int16_t yOf(std::uint32_t word) { return static_cast<std::int16_t>(word >> 16); }

}  // namespace

std::int32_t TerrainDrawContext::nclip(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2) {
    gte.writeData(kSxy0, w0);
    gte.writeData(kSxy0 + 1, w1);
    gte.writeData(kSxy0 + 2, w2);
    gte.execute(kNclip);
    return static_cast<std::int32_t>(gte.readData(kMac0));
}

// NCLIP runs even when forced or the double-sided bit already settles the answer, so the GTE
// registers change either way.
bool TerrainDrawContext::facingTriangle(std::span<const std::uint32_t, 3> words, std::uint32_t flags, bool forced) {
    if (forced) flags = kDoubleSided;
    const std::int32_t area = facingArea(nclip(words[0], words[1], words[2]), flags);
    return (flags & kDoubleSided) != 0 || area >= 0;
}

// One facing triangle is enough to keep the quad. The double-sided bit is tested first, so such a
// quad leaves the GTE untouched.
bool TerrainDrawContext::facingQuad(std::span<const std::uint32_t, 4> words, std::uint32_t flags,
                                    std::uint32_t order) {
    if ((flags & kDoubleSided) != 0 || facingArea(nclip(words[0], words[1], words[2]), flags) >= 0) return true;
    // Vertices 3, 2, 1 wind the same way as 0, 1, 2, hence the same sign test; the path below runs
    // 3, 1, 2, which winds the other way, so its test is turned round.
    if (order == 1) return facingArea(nclip(words[3], words[2], words[1]), flags) >= 0;
    // Only SXY0 changes: the second triangle shares vertices 1 and 2 in the GTE.
    gte.writeData(kSxy0, words[3]);
    gte.execute(kNclip);
    return facingArea(static_cast<std::int32_t>(gte.readData(kMac0)), flags) <= 0;
}

// Unlike in facingQuad, the first NCLIP runs for every quad, and a double-sided one that fails it
// goes through the second before it is accepted; skip accepts after the first.
bool TerrainDrawContext::facingDetailQuad(std::span<const std::uint32_t, 4> words, std::uint32_t flags, bool skip) {
    if (facingArea(nclip(words[0], words[1], words[2]), flags) >= 0 || skip) return true;
    gte.writeData(kSxy0, words[3]);
    gte.execute(kNclip);
    if ((flags & kDoubleSided) != 0) return true;
    return facingArea(static_cast<std::int32_t>(gte.readData(kMac0)), flags) <= 0;
}

bool TerrainDrawContext::keepTriangle(std::span<const std::uint32_t, 3> words, bool windingTest,
                                      std::uint32_t flags) {
    if (!windingTest || facingTriangle(words, flags)) return true;
    // A rejected polygon still leaves its first screen word in the packet's vertex slot, and the
    // cursor is not moved here.
    writer.write32(packetCursor + packetVertex(0), words[0]);
    return false;
}

bool TerrainDrawContext::keepQuad(std::span<const std::uint32_t, 4> words, bool windingTest, std::uint32_t flags,
                                  std::uint32_t order) {
    if (!windingTest || facingQuad(words, flags, order)) return true;
    writer.write32(packetCursor + packetVertex(0), words[0]);
    return false;
}

// Gives 1 if a tested pair lies more than 511 apart in y, else 2 if more than 1023 apart in x,
// else 0; too large in both gives 1. These are the GPU's polygon limits: y 0 and 511 pass, 0 and
// 512 give 1.
std::uint32_t TerrainDrawContext::sizeClass(std::span<const std::uint32_t> words) {
    // The first three pairs are a triangle's sides; a quad adds the last two, which makes its four
    // sides and the 1-2 diagonal.
    static constexpr std::array<std::array<std::uint32_t, 2>, 5> kPairs{{{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}};
    const std::size_t pairs = words.size() == 4 ? 5 : 3;
    const auto outside = [&](auto half, std::int32_t limit) {
        for (std::size_t p = 0; p < pairs; ++p) {
            const std::int32_t d = half(words[kPairs[p][0]]) - half(words[kPairs[p][1]]);
            if (d < -limit || d > limit) return true;
        }
        return false;
    };
    if (outside(yOf, 511)) return 1;
    if (outside(xOf, 1023)) return 2;
    return 0;
}

}  // namespace orvik
