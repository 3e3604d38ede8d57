#pragma once
// The Core's GTE as the native renderers drive it.

#include <cstdint>

#include "titles/orvik/render/projected_vertex.hpp"

namespace psx {
class Core;
class Gte;
}  // namespace psx

namespace orvik {

// A Core without the machine's GTE is a broken invariant and aborts.
psx::Gte& machineGte(psx::Core& core);

// Slot 0..2 of the screen FIFO as a word with its float companion.
ProjectedVertex projectedVertex(const psx::Gte& gte, std::uint32_t slot);

}  // namespace orvik
