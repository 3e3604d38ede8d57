/*
 * Decides at each session step whether to dump guest RAM, reading its settings on the first
 * service() call and sending scheduled dumps through the cap in snap().
 */
#include "host/capture/snap_schedule.hpp"

#include <algorithm>
#include <format>

#include "config/debug_knobs.hpp"
#include "host/capture/ram_snapshot.hpp"
#include "support/log.hpp"

namespace psx::debug {

void SnapSchedule::arm() {
    config::SnapshotSchedule settings = config::snapshot_schedule();
    armed = true;
    frames = std::move(settings.frames);
    // binary_search in service() needs ascending order, and the setting may list steps in any
    // order.
    std::ranges::sort(frames);
    every = settings.every;
    max = settings.max;
    vantor::log::logf(vantor::log::kDebug, "snap", "scheduled {} frame(s), every={}, max={}", frames.size(), every,
                      max);
}

void SnapSchedule::service(Core& core, std::uint32_t step) {
    if (!armed) arm();
    // The zero test also guards the modulo. Step 0 matches any period, and a step that is both
    // listed and periodic is written once.
    if ((every != 0 && step % every == 0) || std::ranges::binary_search(frames, step)) snap(core, step, "scheduled");
}

void SnapSchedule::snap(Core& core, std::uint32_t step, std::string_view reason) {
    if (written >= max) {
        vantor::log::logf(vantor::log::kWarn, "snap", "TANDREL_SNAP_MAX={} reached; frame {} ({}) not written", max,
                          step, reason);
        return;
    }
    if (snapshotRam(core, std::format("scratch/raw/snap_{}.bin", step))) ++written;
}

}  // namespace psx::debug
