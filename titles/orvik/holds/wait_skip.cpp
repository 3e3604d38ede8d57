/*
 * Moves the counter of a wait loop that lives in a register of the suspended call, found by the
 * address the call resumes at.
 */
#include "titles/orvik/holds/wait_skip.hpp"

#include <algorithm>
#include <string_view>

#include "support/log.hpp"
#include "titles/orvik/holds/load_kinds.hpp"
#include "titles/orvik/holds/remaining_steps.hpp"

namespace orvik {

namespace {

bool inWaitState(psx::Core& core, const TransitionRecord& record, const Wait& wait) {
    if (record.gameStateWord == 0) return false;
    return static_cast<std::int32_t>(core.read32(record.gameStateWord)) == wait.state &&
           static_cast<std::int32_t>(core.read32(record.subStateWord)) == wait.subState;
}

}  // namespace

void skipWait(psx::Core& core, const TransitionRecord& record, HeldCall& call, bool startOrCross) {
    const auto wait = std::ranges::find(record.waits, call.resumeAddress(), &Wait::resumeAddress);
    if (wait == record.waits.end()) return;
    std::string_view label;
    // The load case also needs the wait's game state; a press needs only the resume address.
    if (inWaitState(core, record, *wait) && coversLoadKind(core, wait->loads)) label = "a load's";
    else if (startOrCross) label = "Start/Cross ends";
    else return;

    const auto counter = static_cast<std::int32_t>(call.suspendedRegister(wait->counterRegister));
    // With step 1, target 15 and hold 2, counter 4 moves to 14 and 5 to 13, both an even number of
    // steps. Called again from there, the skip is empty and the register stays as it is.
    const std::optional<std::int32_t> skipped =
        skipToHold(counter, wait->step, wait->target, static_cast<std::uint64_t>(wait->hold));
    if (!skipped) return;
    call.setSuspendedRegister(wait->counterRegister, static_cast<std::uint32_t>(*skipped));
    vantor::log::logf(vantor::log::kInfo, "transition", "{} {}: {} -> {}", label, wait->name, counter, *skipped);
}

}  // namespace orvik
