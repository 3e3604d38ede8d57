/*
 * Matches the suspended call's resume address against the logo holds and, on a press, rewrites the
 * start that the game measures the hold from.
 */
#include "titles/orvik/holds/logo_hold_skip.hpp"

#include <algorithm>

#include "support/log.hpp"

namespace orvik {

void LogoHoldSkip::afterBootField(psx::Core& core, HeldCall& call, bool startOrCross) {
    const bool pressed = latched_ || startOrCross;
    const std::uint32_t resume = call.resumeAddress();
    const auto hold = std::ranges::find(record_.holds, resume, &LogoHold::resumeAddress);
    if (hold == record_.holds.end()) {
        latched_ = pressed;
        return;
    }
    // Any hold reached spends the press, so it cannot end the next one too.
    latched_ = false;
    if (!pressed) return;

    // At field 1000 a hold of 164 gets start 836, so 164 fields have passed already.
    const std::uint32_t start = core.read32(record_.fieldCounterWord) - static_cast<std::uint32_t>(hold->length);
    if (record_.startWord != 0) core.write32(record_.startWord, start, psx::InvalidationSource::MappedStore);
    else call.setSuspendedRegister(record_.startRegister, start);
    vantor::log::logf(vantor::log::kInfo, "boot-native", "Start/Cross ends the logo hold at 0x{:08X}", resume);
}

}  // namespace orvik
