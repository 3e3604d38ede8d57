#include "titles/orvik1/level_transition_native.hpp"

#include <array>
#include <span>

#include "hle/override_registry.hpp"
#include "machine/core.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "support/log.hpp"
#include "support/log_throttle.hpp"
#include "titles/orvik/native_conventions.hpp"
#include "titles/orvik1/facts.hpp"

namespace orvik1 {

namespace {

constexpr std::string_view kLabel = "level-transition-update";
constexpr std::int32_t kTallyStage = 11;
constexpr std::int32_t kSubStageStage = 5;
constexpr std::uint32_t kLoadingState = 1;
// The stage-5 sub-word is a whole guest word, so a load that keeps raising it could hold one frame
// for billions of steps; what is left of such a load waits for the next frame.
constexpr std::uint32_t kMostLoadStepsPerUpdate = 1024;

void call(psx::Core& core, std::uint32_t entry, std::span<const std::uint32_t> arguments = {}) {
    psx::guestCall(core, entry, arguments, psx::defaultGuestCallBudget(core), kLabel);
}

std::int32_t loadStage(psx::Core& core) { return static_cast<std::int32_t>(core.read32(kLoadStage)); }

// A load step never starts while the tally shows at the end of a level.
bool tallyHolds(psx::Core& core) { return loadStage(core) >= kTallyStage && core.read32(kTallyWord) != 0; }

std::int64_t progressKey(psx::Core& core) {
    const std::int32_t stage = loadStage(core);
    const std::int64_t within = stage == kSubStageStage ? std::int64_t{core.read32(kLoadSubStage)} : 0;
    return std::int64_t{stage} * 256 + within;
}

// One load step; true when it moved the load on.
bool loadStepProgressed(psx::Core& core) {
    const std::int64_t before = progressKey(core);
    static constexpr std::array<std::uint32_t, 1> kOneStep{1};
    call(core, kLoadStep, kOneStep);
    return progressKey(core) > before;
}

void levelTransitionUpdate(psx::Core& core) {
    const orvik::CalleeSavedGuard saved(core);
    for (const std::uint32_t step : {kTransitionStepA, kTransitionStepB, kTransitionStepC}) call(core, step);
    if (tallyHolds(core) || !loadStepProgressed(core)) return;
    for (std::uint32_t steps = 1;
         core.read32(facts::kGameState) == kLoadingState && loadStage(core) <= kTallyStage && !tallyHolds(core);
         ++steps) {
        if (steps == kMostLoadStepsPerUpdate) {
            static std::uint64_t cutShort = 0;
            if (vantor::log::dueToLog(cutShort))
                vantor::log::logf(vantor::log::kWarn, "natives",
                                  "level_transition_update: {} load steps in one frame still made progress at "
                                  "stage {}; the rest waits for the next frame ({} such frames)",
                                  steps, loadStage(core), cutShort);
            return;
        }
        if (!loadStepProgressed(core)) return;
    }
}

}  // namespace

void installLevelTransitionNative(psx::Core& core) {
    psx::hle::installOverride(core, kLevelTransitionUpdate, "level_transition_update", levelTransitionUpdate);
}

}  // namespace orvik1
