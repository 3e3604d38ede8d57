/*
 * Pairs a screen word with its companion, trusting the shadow record at that address only when it
 * is marked valid.
 */
#include "titles/orvik/render/projected_vertex.hpp"

#include <array>

namespace orvik {

ProjectedVertex readProjectedVertex(const GuestWriter& writer, std::uint32_t address) {
    const std::uint32_t word = writer.readWord(address);
    std::array<ShadowRecord, 1> shadow{};
    writer.readShadows(address, shadow);
    return {.word = word, .companion = shadow[0].valid != 0 ? shadow[0].companion : deriveCompanion(word)};
}

}  // namespace orvik
