/*
 * Turns the display fields a frame covered, and the display rate, into a deadline on the host
 * clock. The entry points build a request from the current unpaced flag and a field rate; pace()
 * then shows a waiting present, reads the time, plans and books the fields. The deadline kept
 * between calls is the shared state: after the first paced frame, each plan counts on from it
 * rather than from the current time, so small sleep errors do not add up. An unpaced request or a
 * zero rate gives an invalid result, on which nobody waits.
 */
#include "host/pacing/frame_pacer.hpp"

#include <cmath>

#include "host/pacing/monotonic_clock.hpp"
#include "host/pacing/present_clock.hpp"
#include "machine/game_hardware.hpp"
#include "machine/perf/cadence_stats.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kDebug;
using vantor::log::kWarn;
using vantor::log::logf;

constexpr std::uint32_t kSelectorRate = 59'817;

vantor::log::Channel g_pacerChannel{"pacer"};

}  // namespace

FramePacer::FramePacer(MonotonicClock& time, PresentClock& presentClock, CadenceStats& cadence, const bool& unpaced)
    : clock(&time), presentClock_(&presentClock), cadence_(&cadence), unpaced_(&unpaced) {}

PacePlan FramePacer::plan(PaceRequest& request) {
    request.base = deadline;
    PacePlan plan{};
    plan.deadline = deadline;
    // At least 1, so the interval division below cannot divide by zero.
    plan.parts = request.parts < 2 ? 1 : request.parts;
    plan.quota = request.quota;
    if (plan.quota <= 0) {
        plan.quota = 1;
        plan.quotaDefaulted = true;
    }
    plan.noRate = request.rate == 0;
    if (!plan.noRate && !request.unpaced) {
        plan.paced = true;
        // The rate is in mHz, so fields × 1,000,000 / rate gives milliseconds: 2 fields at 50,000
        // mHz last 40 ms, and split into 2 parts each picture gets 20 ms.
        plan.interval = static_cast<double>(plan.quota) * 1'000'000.0 / static_cast<double>(request.rate) /
                        static_cast<double>(plan.parts);
        const double start = hasDeadline ? request.base : request.now;
        plan.deadline = start + plan.interval;
        if (plan.deadline > request.now) {
            plan.sleep = plan.deadline - request.now;
        } else if (request.now - plan.deadline > plan.interval) {
            // Skips whole intervals until the deadline is no longer behind, which keeps its phase.
            // With interval 10, deadline 100 and now 125 the lag is 25, ceil(2.5) is 3, the
            // deadline becomes 130 and the sleep 5.
            plan.deadline += std::ceil((request.now - plan.deadline) / plan.interval) * plan.interval;
            plan.sleep = plan.deadline - request.now;
            plan.resync = true;
        }
        // Behind by at most one interval: no sleep, and the next frame is planned from this
        // deadline, which makes the lag up.
    }
    if (plan.quotaDefaulted && !warnedQuota) {
        warnedQuota = true;
        logf(kWarn, "gpu",
             "no guest field count: pacing 1 display field per call; the title's frame driver must pass its cadence");
    }
    if (plan.noRate && !warnedRate) {
        warnedRate = true;
        logf(kWarn, "gpu", "no display field rate: not pacing");
    }
    if (plan.paced) {
        // Unpaced plans leave the deadline alone, so the first paced frame after a long unpaced
        // stretch finds it far behind and resynchronises.
        deadline = plan.deadline;
        hasDeadline = true;
    }
    return plan;
}

PaceResult FramePacer::pace(Core& core, PaceRequest request, bool advance) {
    // Comes before the clock is read because it may sleep; a time taken earlier would be stale for
    // the plan.
    presentClock_->flushDue();
    request.now = clock->nowMs();
    const PacePlan planned = plan(request);
    // Needs only a known rate, not a paced plan, so the guest's display clock keeps moving while
    // the host runs unpaced.
    if (advance && !planned.noRate && core.game != nullptr)
        core.game->timing.advanceFields(static_cast<std::uint32_t>(planned.quota),
                                        static_cast<std::uint32_t>(planned.parts), request.rate);
    if (planned.paced) total += planned.quota;
    cadence_->addFields(static_cast<double>(planned.quota) / static_cast<double>(planned.parts));
    if (!planned.paced) return {};
    if (g_pacerChannel.enabled())
        logf(kDebug, "pacer", "interval={:.4f}ms sleep={:.4f}ms quota={} parts={} rate={}mHz{}", planned.interval,
             planned.sleep, planned.quota, planned.parts, request.rate, planned.resync ? " RESYNC" : "");
    return {.deadline = planned.deadline, .valid = true};
}

PaceRequest FramePacer::request(Core& core, std::int32_t quota, std::int32_t parts) const {
    const std::uint32_t rate = core.game != nullptr ? core.game->timing.fieldRate() : 0;
    return {.unpaced = *unpaced_, .quota = quota, .parts = parts, .rate = rate};
}

PaceResult FramePacer::paceAndAdvance(Core& core, std::int32_t quota, std::int32_t parts) {
    return pace(core, request(core, quota, parts), true);
}

PaceResult FramePacer::paceOnly(Core& core, std::int32_t quota, std::int32_t parts) {
    return pace(core, request(core, quota, parts), false);
}

void FramePacer::paceAndWait(Core& core, std::uint32_t fields) {
    waitFor(pace(core, request(core, static_cast<std::int32_t>(fields), 1), false));
}

void FramePacer::paceSelector(Core& core) {
    // The rate is fixed instead of read from the game, so the selector is paced even on a core
    // without one, at about 16.718 ms per field.
    waitFor(pace(core, {.unpaced = *unpaced_, .quota = 1, .parts = 1, .rate = kSelectorRate}, false));
}

void FramePacer::waitFor(const PaceResult& result) {
    if (result.valid) sleepUntil(*clock, result.deadline);
}

}  // namespace psx::host
