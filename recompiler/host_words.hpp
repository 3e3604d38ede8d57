#pragma once
// The host's words that compiled code reads from the state rather than through the host's
// pointers. Host code alone changes them, and it runs only between slices and inside calls out of
// generated code, so each of those takes them again when it returns.

#include "recompiler/state.hpp"

namespace psx::rec {

// After host code ran: the gate's epoch (gate_epoch.hpp) and whether loads are noted.
void refreshHostWords(RecompilerState& state);

}  // namespace psx::rec
