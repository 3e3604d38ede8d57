/*
 * Both calls lean on the gate code; without a fast-path table, loadsNoted becomes 0.
 */
#include "recompiler/host_words.hpp"

namespace psx::rec {

void settleHostWords(RecompilerState& state) { settleGateRing(state); }

void refreshHostWords(RecompilerState& state, HostReturn where) {
    refreshGateEpoch(state, where);
    state.loadsNoted = state.fastPaths != nullptr && *state.fastPaths->loadsNoted != 0 ? 1 : 0;
}

}  // namespace psx::rec
