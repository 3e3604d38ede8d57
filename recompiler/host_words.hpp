#pragma once
// The host's words that compiled code reads from the state rather than through the host's
// pointers, and the words compiled code keeps for the host. Host code alone changes the first,
// and it runs only between slices and inside calls out of generated code: each of those hands
// the host what compiled code kept before it runs (settleHostWords), and takes the host's words
// again when it returns (refreshHostWords).

#include "recompiler/gate_epoch.hpp"
#include "recompiler/state.hpp"

namespace psx::rec {

// Before host code runs: the ring's last pc, last ra and call word.
void settleHostWords(RecompilerState& state);

// After host code ran: the gate's epoch (gate_epoch.hpp) and whether loads are noted.
void refreshHostWords(RecompilerState& state, HostReturn where);

}  // namespace psx::rec
