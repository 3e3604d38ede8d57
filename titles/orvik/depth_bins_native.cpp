/*
 * Wraps the guest's bin-linking routine: the packet layers are published before it runs, and
 * pending packets are flushed afterwards at the node it left in v0.
 */
#include "titles/orvik/depth_bins_native.hpp"

#include <algorithm>

#include "hle/guest_dispatch.hpp"
#include "machine/core.hpp"
#include "titles/orvik/render/pending_attributions.hpp"
#include "titles/orvik/session.hpp"

namespace orvik {

void depthBinsNative(psx::Core& core, const DepthBinsFacts& facts) {
    Session& session = Session::of(core);
    // The return address is tested before the guest routine runs, as that may change ra.
    const bool holding = std::ranges::find(facts.holdingCallers, core.regs[psx::kRegRa]) != facts.holdingCallers.end();
    if (holding) {
        session.packetLayers.holdNextPublish();
    } else {
        const GuestDepthBins main = GuestDepthBins::main(core, facts.cells.binsBase, facts.cells.binsEnd);
        assignPair(core, main);
        assignDepthBins(core, main, GuestDepthBins::make(core, facts.cells.extraBin));
    }
    session.packetLayers.publish(facts.fullScreenUi.matches(core));
    // Without a completed call v0 holds no node to flush after.
    if (!psx::hle::callOriginalGuest(core, facts.routine)) return;
    if (!holding) PendingAttributions::flush(core, core.regs[psx::kRegV0]);
}

}  // namespace orvik
