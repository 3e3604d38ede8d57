/*
 * Builds a whole snapshot from its two halves, which fill separate fields, so their order is free.
 */
#include "gpu/device_snapshot.hpp"

namespace psx::gpu {

DeviceSnapshot snapshotOf(const GpuState& s, AccessCounters before) {
    DeviceSnapshot snap;
    takeStateFields(s, snap);
    takeAccessFields(s, before, snap);
    return snap;
}

}  // namespace psx::gpu
