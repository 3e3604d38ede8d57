#pragma once
// Where the terrain passes keep their working data in the scratchpad, at the games' own addresses.

#include <cstdint>
#include <span>

namespace orvik::terrain_scratchpad {

// A sector projector's output: one screen word (or clip code) per vertex, then one 16-bit depth
// per vertex. Both arrays hold at most kMaxSectorVertices; the depths end at kOversizedCursor.
inline constexpr std::uint32_t kScreenWords = 0x1F800000;
inline constexpr std::uint32_t kDepths = 0x1F8002A8;
inline constexpr std::uint32_t kMaxSectorVertices = 170;

// The vertex-list projector's output: 8 bytes per vertex, the screen word then the depth. The
// 1 KiB scratchpad holds kMostListVertices entries.
inline constexpr std::uint32_t kListEntries = 0x1F800000;
inline constexpr std::uint32_t kListEntrySize = 8;
inline constexpr std::uint32_t kMostListVertices = 128;

// A split grid's entries: 16 bytes each. Staged, +0, +2 and +4 hold the camera-relative position;
// projected, +0 the screen word and +4 the clip-and-depth word; +8 the colour word.
inline constexpr std::uint32_t kSplitEntries = 0x1F800000;
inline constexpr std::uint32_t kSplitEntrySize = 16;
inline constexpr std::uint32_t kClipDepth = 4;
inline constexpr std::uint32_t kColour = 8;

constexpr std::uint32_t splitEntry(std::uint32_t index) { return kSplitEntries + kSplitEntrySize * index; }

// The clip-and-depth word: the depth in bits 0..11, then one bit per screen edge (the edge code
// shifted up by 12); all four for a vertex behind the eye.
inline constexpr std::uint32_t kDepthBits = 0xFFF;
inline constexpr std::uint32_t kEdgeShift = 12;
inline constexpr std::uint32_t kEdgeBits = 0xF000;

constexpr std::uint32_t depthOf(std::uint32_t clipDepth) { return clipDepth & kDepthBits; }

// Whether the vertices of these clip-and-depth words lie wholly beyond one edge or behind the eye.
constexpr bool beyondOneEdge(std::span<const std::uint32_t> clipDepth) {
    std::uint32_t shared = 0xFFFFFFFF;
    for (const std::uint32_t word : clipDepth) shared &= word;
    return (shared & kEdgeBits) != 0;
}

// The write cursor of the oversized-polygon list in the work area.
inline constexpr std::uint32_t kOversizedCursor = 0x1F8003FC;

}  // namespace orvik::terrain_scratchpad
