#pragma once
// When pending work stops guest code at a block entry: only where its service could run. Under a
// deferred side-effect journal the service does nothing and device time stands still, so a stop
// there would be a trip through the host loop that leaves everything as it was.

#include "machine/core.hpp"

namespace psx {

inline bool pendingWorkIsServiceable(const Core& core) {
    return core.journal == nullptr || !core.journal->isDeferred();
}

inline bool pendingWorkStops(const Core& core) {
    return core.game != nullptr && core.dispatchPc == 0 && core.pendingWork != 0 && pendingWorkIsServiceable(core);
}

}  // namespace psx
