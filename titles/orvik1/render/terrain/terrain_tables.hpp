#pragma once
// The guest tables the first title's terrain passes read, in the order the passes are handed them.

#include <array>
#include <cstdint>

namespace orvik1::terrain {

struct TerrainTables {
    enum Entry : std::uint32_t {
        kLevel = 0,               // word +28 the texture base; +0, +4, +8, +24, +36, +40 the sector passes'
        kVisibility = 1,          // a byte per sector
        kWorkArea = 2,
        kCoarseQuadEntries = 3,   // four entry addresses, one per sub-quad
        kCoarseQuadFillers = 4,
        kTextureShapes = 5,       // word pairs selected by bits 25..31 of a texture pair
        kCoarseTriangleFillers = 6,   // four rotations of 36 bytes
        kCoarseTriangleEntries = 7,   // four packed entry words
        kCoarseTriangleTextures = 8,  // texture byte table
        kTriangleTextureOffsets = 9,
        kFineQuadFillers = 10,
        kFineQuadMorphTargets = 11,   // four entry addresses
        kFineQuadEntries = 12,        // sixteen entry addresses
        kFineTriangleFillers = 13,    // four rotations of 108 bytes
        kFineTriangleEntries = 14,    // sixteen packed entry words
        kFineTriangleTextures = 15,   // texture byte table
    };

    std::array<std::uint32_t, 16> address{};

    constexpr std::uint32_t operator[](Entry entry) const { return address[entry]; }
};

inline constexpr TerrainTables kTerrainTables{{0x800785A8, 0x800771C8, 0x8006FCF4, 0x8006CF48, 0x8006CF98, 0x8006D058,
                                               0x8006D138, 0x8006D0E8, 0x8006D378, 0x8006D3C8, 0x8006CFC8, 0x8006D0D8,
                                               0x8006CF58, 0x8006D1C8, 0x8006D0F8, 0x8006D388}};

}  // namespace orvik1::terrain
