#pragma once
// A small level of the first title written into guest memory in the game's own terrain formats:
// its sectors with their far and detail lists, the terrain tables the passes read, the split and
// cut tables, the animation records, the camera and the ordering table. Its sectors:
//  - "near ground": one quad from 2 to 200 units ahead, so near that its sixteen pieces are too
//    large for the GPU and must be cut and linked; a fine and a coarse triangle; a coarse quad;
//    and a quad drawn unsplit that borders them, so fillers close the cracks;
//  - "distant": two quads, an untextured and a semi-transparent triangle, drawn unsplit;
//  - "far": one far quad and one far triangle, only in the far list;
//  - "behind": a sector behind the camera, rejected by the sphere test;
//  - "animated": in both lists, with a record of each of the four animation kinds.
// `fieldSectors` adds sectors of 10 x 10 quads for the benchmark: distant ones drawn unsplit, and
// every `splitEvery`-th one near enough to be split in four.
//
// Units: sector positions and vertex fields are world units / 16; the camera stands at
// (1024, 1024, 256) of them, looking along the first axis with the identity rotation.

#include <cstdint>
#include <string>
#include <vector>

namespace psx {
class Core;
}

namespace synthetic::orvik1_terrain {

inline constexpr std::uint32_t kSelectorAll = 0xFFFFFFFF;  // a negative selector visits every sector
inline constexpr std::uint32_t kPacketBuffer = 0x800B0000;
inline constexpr std::uint32_t kPacketBufferEnd = 0x800FF000;
inline constexpr std::uint32_t kOrderingTable = 0x80090000;
inline constexpr std::uint32_t kBuckets = 2048;  // the game's table size
// The second display buffer's packets and table, which the synthetic executable's draws use every
// other frame.
inline constexpr std::uint32_t kSecondPacketBuffer = 0x800D8000;
inline constexpr std::uint32_t kSecondOrderingTable = kOrderingTable + 8 * kBuckets;

struct LevelOptions {
    std::uint32_t fieldSectors = 0;
    std::uint32_t splitEvery = 0;  // 0: no field sector is split
};

struct Level {
    std::vector<std::uint32_t> headers;     // in sector order
    std::vector<std::string> names;         // what each sector is there for
    std::uint32_t polygons = 0;             // detail and far polygons of every sector
    std::uint32_t splitPolygons = 0;        // those near enough to be split
};

// Also sets the GTE's screen offset and projection distance as the title does.
Level writeLevel(psx::Core& core, const LevelOptions& options = {});

// Empties the ordering table and puts the packet cursor at the buffer's start, as the game does
// before every frame's draw.
void resetFrame(psx::Core& core);

// Only the cut's tables of pieces, for tests of the cut alone.
void writeCutTables(psx::Core& core);

// One line per sector: its header address and name.
std::string describe(const Level& level);

}  // namespace synthetic::orvik1_terrain
