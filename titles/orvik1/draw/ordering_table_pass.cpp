#include "titles/orvik1/draw/ordering_table_pass.hpp"

#include <cstdint>

#include "hle/guest_dispatch.hpp"
#include "machine/core.hpp"
#include "support/log.hpp"
#include "support/log_throttle.hpp"
#include "titles/orvik/render/guest_depth_bins.hpp"
#include "titles/orvik/render/pending_attributions.hpp"
#include "titles/orvik/session.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"

namespace orvik1 {

namespace {

// No table holds more buckets than main RAM holds chain blocks; a larger count is a damaged
// call, whose walk is cut there instead of running over the whole address space.
constexpr std::uint32_t kMaxBuckets = 0x200000 / 8;
std::uint64_t cutCounts = 0;

std::uint32_t bucketCount(psx::Core& core) {
    const std::uint32_t asked = core.regs[psx::kRegA0];
    if (asked <= kMaxBuckets) return asked;
    if (vantor::log::dueToLog(cutCounts))
        vantor::log::logf(vantor::log::kWarn, "render", "ordering table of {} buckets walked as {} ({} so far)", asked,
                          kMaxBuckets, cutCounts);
    return kMaxBuckets;
}

}  // namespace

void orderingTableNative(psx::Core& core) {
    const std::uint32_t buckets = bucketCount(core);
    const orvik::GuestDepthBins main{
        .firstSlot = 0, .base = core.read32(facts::kOrderingTableBase), .slotCount = buckets, .pairCount = buckets};
    orvik::assignPair(core, main);
    orvik::assignDepthBins(core, main, orvik::GuestDepthBins::make(core, facts::kFrontChainBlock));
    orvik::Session::of(core).packetLayers.publish(false);
    if (!psx::hle::callOriginalGuest(core, facts::kOrderingTableRoutine)) return;
    orvik::PendingAttributions::flush(core, core.regs[psx::kRegV0]);
}

}  // namespace orvik1
