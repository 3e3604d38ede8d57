#pragma once
// The dispatcher's test of a block entry against the host's gate (BlockEntryGate), made before
// the block-entry callback would be asked.

#include "recompiler/emit/generator.hpp"

namespace psx::rec {

// With the entered pc in V0 (zero-extended), using V1, R1 and R2: falls through when the callback
// must be asked; the jump answered is taken, with both entry words written, when it need not be.
emit::Jump emitBlockEntryGate(emit::Generator& out);

}  // namespace psx::rec
