// The machine state a comparison keeps: registers, COP0, the GTE, main RAM and the scratchpad.

#include <algorithm>

#include "debug/override_diff/differing_runs.hpp"
#include "debug/override_diff/override_differential.hpp"

namespace psx::debug {

namespace {

// Null when the Core holds no Gte of this type, so callers must test the result.
Gte* gteOf(Core& core) { return dynamic_cast<Gte*>(core.gte.get()); }

// Copies the snapshot's differing runs over the Core's and drops the code compiled from them.
std::pair<std::uint64_t, std::uint64_t> restoreArea(Core& core, const std::uint8_t* saved, std::uint8_t* live,
                                                    std::size_t size, std::uint32_t base) {
    std::uint64_t ranges = 0, bytes = 0;
    // Bytes that already agree are not touched, so code compiled from them is kept. Writing during
    // the scan is fine, because each run's end is found before the callback and the scan goes on
    // from there.
    forEachDifferingRun(saved, live, size, [&](std::size_t begin, std::size_t end) {
        std::copy(saved + begin, saved + end, live + begin);
        invalidateGuestRange(core,
                             packRange(base + static_cast<std::uint32_t>(begin), base + static_cast<std::uint32_t>(end)),
                             InvalidationSource::Savestate);
        ++ranges;
        bytes += end - begin;
    });
    return {ranges, bytes};
}

}  // namespace

void OverrideDifferential::MachineSnapshot::captureFrom(Core& core) {
    registers = core.regs;
    cop0 = core.cop0;
    if (const Gte* context = gteOf(core)) {
        if (!gte) gte.emplace();
        context->saveState(*gte);
    } else {
        // Drops an earlier capture's values, since snapshots are reused from call to call.
        // compareRuns and restoreInto skip the GTE when this is empty.
        gte.reset();
    }
    // std::copy does not grow its target, so the size must be set first; later captures reuse the
    // memory.
    ram.resize(kRamSize);
    std::copy(core.ram.begin(), core.ram.end(), ram.begin());
    scratchpad = core.scratchpad;
}

std::pair<std::uint64_t, std::uint64_t> OverrideDifferential::MachineSnapshot::restoreInto(Core& core) const {
    core.regs = registers;
    // Register 0 is zero by definition on MIPS, whatever the saved array holds.
    core.regs[0] = 0;
    core.cop0 = cop0;
    if (Gte* context = gteOf(core); context != nullptr && gte) context->restoreState(*gte);
    const auto [ramRanges, ramBytes] = restoreArea(core, ram.data(), core.ram.data(), kRamSize, 0);
    const auto [padRanges, padBytes] =
        restoreArea(core, scratchpad.data(), core.scratchpad.data(), kScratchpadSize, kScratchpadBase);
    return {ramRanges + padRanges, ramBytes + padBytes};
}

}  // namespace psx::debug
