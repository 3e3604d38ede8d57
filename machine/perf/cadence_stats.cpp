/*
 * Turns one stream of display fields into two measurements. addFields feeds two sums: planPresent
 * uses up one to move a timeline of virtual vblanks, and notePresent uses up the other to judge
 * whether a shown present came late. The fields must therefore be added before the present they
 * lead to. restart breaks both chains of comparison but keeps the totals that report prints.
 */
#include "machine/perf/cadence_stats.hpp"

#include <cmath>
#include <string>

#include "support/log.hpp"

namespace psx::host {

namespace log = vantor::log;

void CadenceStats::addFields(double fields) {
    fieldsToNextPlanned_ += fields;
    expectedFields_ += fields;
}

void CadenceStats::planPresent(const TickPosition& position, double fieldMs) {
    ++plannedPresents_;
    TickSample sample;
    if (position.ticksKnown) {
        sample.known = true;
        sample.position = static_cast<double>(position.ticks);
        if (position.previousKnown) {
            const double previous = static_cast<double>(position.previous);
            // From tick 100 to tick 101 with t = 0.25 the position is 100.25; without a previous
            // tick the shown tick stands as it is.
            sample.position = previous + (sample.position - previous) * static_cast<double>(position.t);
        }
    }
    const double fields = fieldsToNextPlanned_;
    // Used up before the timeline check, so fields gathered ahead of the first planned present do
    // not move the timeline.
    fieldsToNextPlanned_ = 0;

    if (timelineStarted_) {
        // The guest's fields move the timeline; every virtual vblank it passes sees the picture
        // that was on screen until now.
        timeMs_ += fieldMs * fields;
        // With one 20 ms field per present, the second present moves the time to 20 and samples
        // the first picture at 0 and 16.67 ms; the third moves it to 40 and samples the second
        // picture once, at 33.33 ms.
        while (timeMs_ > nextVblankMs_) {
            sampleVblank(lastPresentTicks_);
            ++vblanksPassed_;
            // Multiplying the count keeps rounding errors from piling up as repeated adding would.
            nextVblankMs_ = static_cast<double>(vblanksPassed_) * kVirtualVblankMs;
        }
    } else {
        timeMs_ = 0;
        vblanksPassed_ = 0;
        nextVblankMs_ = 0;
        timelineStarted_ = true;
    }
    lastPresentTicks_ = sample;
}

void CadenceStats::sampleVblank(const TickSample& sample) {
    ++vblanksSampled_;
    if (previousVblankPresent_) {
        // A move from 100 to 100.25 is counted under key 25. An unknown position spoils both
        // differences it takes part in.
        if (sample.known && previousVblank_.known)
            ++ticksPerVblank_[static_cast<std::int32_t>(
                std::lround((sample.position - previousVblank_.position) * 100))];
        else
            ++unknownSamples_;
    }
    previousVblankPresent_ = true;
    previousVblank_ = sample;
}

void CadenceStats::notePresent(std::int64_t nowNs, double vsyncMs) {
    const double expected = expectedFields_;
    expectedFields_ = 0;
    if (!presentsStarted_) {
        presentsStarted_ = true;
        lastPresentNs_ = nowNs;
        return;
    }
    const double intervalMs = static_cast<double>(nowNs - lastPresentNs_) / 1'000'000.0;
    lastPresentNs_ = nowNs;
    intervals_.add(intervalMs);
    ++intervalCount_;

    if (vsyncMs > 0)
        lastVsyncMs_ = vsyncMs;
    else
        vsyncMs = lastVsyncMs_;
    // A present is missed when it came half a vsync or more after the fields it was due to cover.
    const double allowed = (expected > 0 ? expected + 0.5 : 1.5) * vsyncMs;
    // Two expected fields at a 16 ms vsync allow 40 ms, and no expected fields allow 24 ms. While
    // no vsync has ever been known, nothing counts as missed.
    if (vsyncMs > 0 && intervalMs > allowed) {
        ++missed_;
        ++missRun_;
        if (missRun_ > longestMissRun_) longestMissRun_ = missRun_;
    } else {
        missRun_ = 0;
    }
}

// lastPresentTicks_ needs no reset, because the next planPresent overwrites it before anything
// samples it.
void CadenceStats::restart() {
    timelineStarted_ = false;
    presentsStarted_ = false;
    fieldsToNextPlanned_ = 0;
    expectedFields_ = 0;
    previousVblankPresent_ = false;
    vblanksPassed_ = 0;
}

void CadenceStats::report() const {
    const double missedShare =
        intervalCount_ == 0 ? 0.0 : static_cast<double>(missed_) * 100.0 / static_cast<double>(intervalCount_);
    log::logf(log::kInfo, "playcheck",
              "presents: intervals={} p50={:.2f}ms p99={:.2f}ms worst={:.2f}ms vsync={:.2f}ms missed={} ({:.2f}%) "
              "longest_miss_run={} beyond_range={}",
              intervalCount_, intervals_.quantile(0.5), intervals_.quantile(0.99), intervals_.max(), lastVsyncMs_,
              missed_, missedShare, longestMissRun_, intervals_.overflow());

    std::string advanced;
    for (const auto& [hundredths, count] : ticksPerVblank_)
        advanced += log::safe_format(" {:.2f}x{}", static_cast<double>(hundredths) / 100.0, count);
    log::logf(log::kInfo, "playcheck",
              "cadence: vblanks={} planned_presents={} unknown={} logic ticks advanced per 60.00 Hz vblank:{}",
              vblanksSampled_, plannedPresents_, unknownSamples_, advanced);
}

}  // namespace psx::host
