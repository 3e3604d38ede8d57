#pragma once
// A projected vertex word as the passes copy it from one place to another: the word with the
// companion its shadow still holds, or, without one, the companion the word implies.

#include <cstdint>

#include "titles/orvik/render/guest_writer.hpp"
#include "titles/orvik/render/vertex_companion.hpp"

namespace orvik {

struct ProjectedVertex {
    std::uint32_t word = 0;  // x in bits 0..15, y in bits 16..31
    VertexCompanion companion;
};

// The companion the word's shadow still holds; without one, x and y from the word's 11-bit
// fields and the rest 0.
ProjectedVertex readProjectedVertex(const GuestWriter& writer, std::uint32_t address);

// The word, and its companion tagged with the running pass's entry.
inline void writeVertex(const GuestWriter& writer, std::uint32_t address, const ProjectedVertex& vertex) {
    writer.writeShadowed(address, vertex.word, vertex.companion);
}

}  // namespace orvik
