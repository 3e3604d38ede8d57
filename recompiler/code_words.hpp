#pragma once
// Which words of RAM compiled code was built from, for callers that drop code on every store and
// want to know first whether there is any to drop.

#include <cstdint>

#include "recompiler/state.hpp"

namespace psx::rec {

// Bit (w % 64) of word w / 64 is set while a registered block covers RAM word w (RAM offset / 4):
// where every bit of a RAM range is clear, recompilerInvalidate has nothing to drop there. Kept
// current as blocks come and go, for as long as the state lives.
const std::uint64_t* recompilerCodeWords(const RecompilerState* state);

}  // namespace psx::rec
