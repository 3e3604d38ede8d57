#include "recompiler/host_words.hpp"

#include "recompiler/gate_epoch.hpp"

namespace psx::rec {

void refreshHostWords(RecompilerState& state) {
    refreshGateEpoch(state);
    state.loadsNoted = state.fastPaths != nullptr && *state.fastPaths->loadsNoted != 0 ? 1 : 0;
}

}  // namespace psx::rec
