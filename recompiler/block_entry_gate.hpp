#pragma once
// The tests of a block entry against the host's gate (BlockEntryGate), made before the
// block-entry callback would be asked: by the dispatcher for any pc, and by compiled code at
// exits whose next pc it knows.

#include <cstdint>
#include <optional>
#include <vector>

#include "recompiler/emit/generator.hpp"

namespace psx::rec {

// With the entered pc in V0 (zero-extended), using V1, R1 and R2: falls through, with both entry
// words written, when the callback need not be asked; the jumps added to `asks` are taken when
// it must be. A pc known when the code is compiled is compared as a value.
void emitBlockEntryGate(emit::Generator& out, std::optional<std::uint32_t> knownPc, std::vector<emit::Jump>& asks);

}  // namespace psx::rec
