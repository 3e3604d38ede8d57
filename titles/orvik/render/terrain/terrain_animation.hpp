#pragma once
// The animated parts of a visible sector brought up to date before it is projected: vertex
// positions and colour words blended between two keyframes on the GTE, written straight into the
// sector's own lists, where the projectors and passes then read them.

#include <array>
#include <cstdint>

#include "titles/orvik/render/guest_writer.hpp"

namespace orvik::guest_terrain {

// The viewport's animation fields.
struct AnimationTables {
    // Per kind, the guest word that holds the address of the kind's table of record addresses.
    std::array<std::uint32_t, 4> kinds{};
    // Set in or cleared from the sector's halfword +4 by the keyframe word of kinds 0 and 2.
    std::uint32_t farVertexFlagMask = 0;
    std::uint32_t detailVertexFlagMask = 0;
    // 1: vertex animations start past the record's own start offset.
    std::uint8_t vertexStartOffsets = 0;
};

enum class AnimationKind : std::uint8_t { FarVertices = 0, FarColours = 1, DetailVertices = 2, DetailColours = 3 };

// Byte k of the word selects kind k's record; a byte with bit 7 set means no animation.
inline constexpr std::uint32_t kAnimationWordOffset = 24;

// Marks the kind's header byte 0xFF (the game writes a new index before the next use), then
// reads the record's address from the kind's table.
std::uint32_t animationRecord(const GuestWriter& writer, const AnimationTables& tables, std::uint32_t header,
                              AnimationKind kind, std::uint32_t index);

// Runs kinds 0, 1, 2 and 3 in that order, each whose byte in the word has bit 7 clear. A kind
// whose record, keyframes or destination the guest names outside main RAM is skipped with a
// warning.
void animateSector(const GuestWriter& writer, const AnimationTables& tables, std::uint32_t header,
                   std::uint32_t animationWord);

}  // namespace orvik::guest_terrain
