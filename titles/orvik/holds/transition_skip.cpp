/*
 * Finds the transition that the game's state words select and moves its counter in guest memory
 * ahead of the frame's update. A covered load ends it without a press; otherwise a press is
 * latched until the skip is allowed and then spent. beforeUpdate comes before the update,
 * onlyCoversLoad after it, and both look the transition up anew, so the second sees what the
 * update changed.
 */
#include "titles/orvik/holds/transition_skip.hpp"

#include <utility>

#include "support/log.hpp"
#include "support/log_throttle.hpp"
#include "titles/orvik/guest_ram.hpp"
#include "titles/orvik/holds/load_kinds.hpp"
#include "titles/orvik/holds/remaining_steps.hpp"

namespace orvik {

namespace {

using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;


std::int32_t readCounter(psx::Core& core, std::uint32_t word) { return static_cast<std::int32_t>(core.read32(word)); }

// An address of 0 names no word and counts as clear.
bool wordClear(psx::Core& core, std::uint32_t word) { return word == 0 || core.read32(word) == 0; }

// One set word is enough. With neither named the answer is true, since two absent words would
// otherwise read as clear and rule the transition out.
bool conditionHolds(psx::Core& core, const Transition& transition) {
    if (transition.conditionWordA == 0 && transition.conditionWordB == 0) return true;
    return !wordClear(core, transition.conditionWordA) || !wordClear(core, transition.conditionWordB);
}

// A load the transition covers, with at least one whole step still to go: once the update has
// moved the counter to its target, the transition no longer holds the frame back.
bool coversLoad(psx::Core& core, const Transition& transition, std::int32_t counter) {
    return coversLoadKind(core, transition.loads) && stepsToTarget(counter, transition.step, transition.target) >= 2;
}

}  // namespace

// The first entry that passes wins, so table order decides between entries whose tests overlap.
const Transition* TransitionSkip::active(psx::Core& core) const {
    if (record_.gameStateWord == 0) return nullptr;
    const std::int32_t state = readCounter(core, record_.gameStateWord);
    const std::int32_t subState = readCounter(core, record_.subStateWord);
    for (const Transition& transition : record_.transitions) {
        if (transition.state != state || transition.subState != subState) continue;
        if (transition.needsCounter && core.read32(transition.counterWord) == 0) continue;
        if (!wordClear(core, transition.blockingWord1) || !wordClear(core, transition.blockingWord2)) continue;
        if (conditionHolds(core, transition)) return &transition;
    }
    return nullptr;
}

// The index comes from the game's memory: a byte it names outside main RAM is not read, since a
// read there could reach a device register.
bool TransitionSkip::loadPending(psx::Core& core, const Transition& transition) {
    // The sum is 64 bits wide so that a large index cannot wrap round into main RAM.
    const std::uint64_t address = std::uint64_t{transition.pendingTable} + core.read32(transition.pendingIndexWord);
    if (inMainRam(address, 1)) return core.read8(static_cast<std::uint32_t>(address)) != 0;
    if (vantor::log::dueToLog(pendingOutsideRam_))
        logf(kWarn, "transition",
             "{}: load-pending byte 0x{:X} lies outside guest RAM; no load taken as pending ({} time(s))",
             transition.name, address, pendingOutsideRam_);
    return false;
}

void TransitionSkip::beforeUpdate(psx::Core& core, bool startOrCross) {
    const Transition* found = active(core);
    // A press kept for one transition must not end the next.
    if (found != current_) {
        latched_ = false;
        current_ = found;
    }
    if (found == nullptr) return;
    const Transition& transition = *found;
    const std::int32_t counter = readCounter(core, transition.counterWord);
    const std::int32_t threshold = transition.loadThreshold;
    const std::int32_t step = transition.step;
    const auto stillLoading = [&] { return threshold != 0 && counter < threshold && loadPending(core, transition); };

    if (coversLoad(core, transition, counter)) {
        const std::uint32_t kind = core.read32(transition.loads.word);
        // With threshold 20 and step 1 a pending load stops the jump at 19, so the game's own step
        // still lands on 20; otherwise the counter goes straight to the target.
        const std::int32_t next = counter < threshold - step && stillLoading() ? threshold - step : transition.target;
        core.write32(transition.counterWord, static_cast<std::uint32_t>(next), psx::InvalidationSource::MappedStore);
        logf(kInfo, "transition", "{} (kind {}) only covers a load: {} -> {}", transition.name, kind, counter, next);
        return;
    }

    latched_ = latched_ || startOrCross;
    // Steps left are compared, not counters, so this works in both counting directions. With step
    // 1, target 139 and earliest skip 8, counter 5 has 135 steps left against 132, and the press
    // stays latched.
    if (transition.earliestSkip != 0 && stepsToTarget(counter, step, transition.target) >
                                            stepsToTarget(transition.earliestSkip, step, transition.target))
        return;
    // The press is spent here even if nothing is left to skip.
    if (!std::exchange(latched_, false)) return;

    // While the load is still pending the hold keeps the steps from just below the threshold.
    const std::uint64_t hold = stillLoading() ? stepsToTarget(threshold - step, step, transition.target)
                                              : static_cast<std::uint64_t>(transition.hold);
    // With threshold 20, step 1 and target 30 a pending load gives a hold of 12: counter 5 moves
    // to 19, and 6 to 18 to keep the skipped count even.
    const std::optional<std::int32_t> skipped = skipToHold(counter, step, transition.target, hold);
    if (!skipped) return;
    core.write32(transition.counterWord, static_cast<std::uint32_t>(*skipped), psx::InvalidationSource::MappedStore);
    logf(kInfo, "transition", "Start/Cross ends {}: {} -> {}", transition.name, counter, *skipped);
}

bool TransitionSkip::onlyCoversLoad(psx::Core& core) const {
    const Transition* found = active(core);
    return found != nullptr && coversLoad(core, *found, readCounter(core, found->counterWord));
}

}  // namespace orvik
