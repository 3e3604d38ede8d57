#pragma once
// Gouraud polygon commands, GP0 0x30-0x3F: their words, each vertex led by its own colour word,
// and the charges of their handlers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tests/raster/polygon_fixture.hpp"

namespace psx::gpu::testing {

inline constexpr std::int32_t kGouraudCost = 370;
inline constexpr std::int32_t kGouraudTexturedCost = 532;
inline constexpr std::int32_t kGouraudSecondHalfCost = 334;
inline constexpr std::int32_t kGouraudTexturedSecondHalfCost = 496;

constexpr bool isTexturedOpcode(std::uint32_t opcode) { return (opcode & 0x04) != 0; }
constexpr bool isQuadOpcode(std::uint32_t opcode) { return (opcode & 0x08) != 0; }
// Words of a whole triangle, or of a quad's first call.
constexpr std::size_t firstCallWords(std::uint32_t opcode) { return isTexturedOpcode(opcode) ? 9 : 6; }

class GouraudFixture : public PolygonFixture {
protected:
    // The words of a Gouraud polygon, a quad's fourth corner included: vertex i's colour word is
    // colours[i] (word 0 with the opcode on top), vertex 0's texture word carries the CLUT,
    // vertex 1's the page, the others kUnusedHigh.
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
    void sendGouraud(std::uint32_t opcode, std::span<const Corner> corners, std::span<const std::uint32_t> colours,
                     std::uint16_t clut = 0, std::uint32_t texturePage = 0) {
        send(gouraudWords(opcode, corners, colours, clut, texturePage));
    }
};

}  // namespace psx::gpu::testing
