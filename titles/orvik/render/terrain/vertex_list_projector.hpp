#pragma once
// The simpler projector of the far sectors: a list of packed vertex words projected on the GTE
// into 8-byte scratchpad entries (the screen word or clip code with its float companion, then
// the depth as a whole word).

#include <cstdint>

#include "titles/orvik/render/terrain/terrain_draw_context.hpp"

namespace orvik::guest_terrain {

struct VertexList {
    std::uint32_t address = 0;
    std::uint32_t count = 0;
    VertexTerms origin;
};

struct VertexListOptions {
    bool clipCodes = false;
    bool screenTest = false;  // top, bottom and left-or-right bits; the answer tests them
    std::int32_t depthBias = 0;
    bool depthTest = false;   // bit 3 when the depth plus the bias is negative
};

// Mode 1 doubles the vertical term. The answer is false when the screen test finds every vertex
// beyond one edge. A count of 0 loads vertex 0 on the GTE, writes nothing and answers true
// without the screen test, false with it. A list lying outside guest memory, or longer than the
// scratchpad's entries hold, is refused with a throttled warning: false, nothing loaded or written.
bool projectVertexList(TerrainDrawContext& context, const VertexList& list, const VertexListOptions& options,
                       std::uint32_t mode);

}  // namespace orvik::guest_terrain
