/*
 * Pairs a projected vertex word with its float companion, from the shadow record when that is
 * valid, otherwise derived from the word.
 */
#include "titles/orvik1/draw/pass_conventions.hpp"

#include <array>

namespace orvik1 {

ProjectedVertex readProjectedVertex(const orvik::GuestWriter& writer, std::uint32_t address) {
    const std::uint32_t word = writer.readWord(address);
    std::array<orvik::ShadowRecord, 1> shadow{};
    writer.readShadows(address, shadow);
    return {.word = word, .companion = shadow[0].valid != 0 ? shadow[0].companion : orvik::deriveCompanion(word)};
}

}  // namespace orvik1
