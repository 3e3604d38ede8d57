#pragma once
// The word store of native code that writes a projected vertex: the word and its record in the
// precise shadow in one step.

#include <cstdint>

#include "machine/invalidation.hpp"
#include "machine/precise_shadow.hpp"

namespace psx {

class Core;

// As Core::write32 followed by PreciseShadow::setWord.
void writeShadowedWord(Core& core, std::uint32_t address, std::uint32_t value, const PrecisePayload& payload,
                       InvalidationSource source);

}  // namespace psx
