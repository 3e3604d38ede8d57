#pragma once
// Consecutive guest words, halfwords or bytes that native code stores together, as one store: the same
// bytes and cleared shadow words as a store of each, with the code under the whole run dropped
// once (one invalidation for the run).

#include <cstdint>
#include <span>

#include "machine/invalidation.hpp"

namespace psx {

class Core;

// False, having stored nothing, when the run does not lie wholly in RAM or wholly in the
// scratchpad, while the store watch or the debug tools' attribution follow stores, or while an
// undo level keeps a span: those see each store, so the caller stores the run a value at a time.
// Under an undo level that keeps nothing the run is saved with its lines and undone with them.
bool storeRun(Core& core, std::uint32_t address, std::span<const std::uint32_t> words, InvalidationSource source);
bool storeRun(Core& core, std::uint32_t address, std::span<const std::uint16_t> halfwords, InvalidationSource source);
bool storeRun(Core& core, std::uint32_t address, std::span<const std::uint8_t> bytes, InvalidationSource source);

}  // namespace psx
