#pragma once
// Does the presented picture move at an even pace? Follows every planned present (how many logic
// ticks of the title advance per vblank of a virtual 60.00 Hz display) and every present shown
// (the intervals between them against the display's vsync).

#include <cstdint>
#include <map>

#include "machine/sample_histogram.hpp"

namespace psx::host {

// Where a planned picture stands on the title's logic clock: an in-between picture lies the
// fraction t of the way from the previous tick to the shown one.
struct TickPosition {
    std::uint64_t ticks = 0;
    bool ticksKnown = false;
    std::uint64_t previous = 0;
    bool previousKnown = false;
    float t = 0;
};

class CadenceStats {
public:
    // The vblank period of the virtual display the ticks are sampled against.
    static constexpr double kVirtualVblankMs = 1000.0 / 60.0;

    // Display fields one pace step covered; they count towards both the next planned present and
    // the next shown one.
    void addFields(double fields);
    // A present the present clock planned; `fieldMs` is one guest display field.
    void planPresent(const TickPosition& position, double fieldMs);
    // A present shown at `nowNs` of the monotonic clock; a vsync of 0 or less is unknown.
    void notePresent(std::int64_t nowNs, double vsyncMs);
    // Starts the timeline and the present intervals afresh; counts and distributions stay.
    void restart();
    // The run-end lines on "playcheck".
    void report() const;

private:
    struct TickSample {
        double position = 0;
        bool known = false;
    };
    void sampleVblank(const TickSample& sample);

    double fieldsToNextPlanned_ = 0;

    double timeMs_ = 0;
    bool timelineStarted_ = false;
    TickSample lastPresentTicks_;
    double nextVblankMs_ = 0;
    bool previousVblankPresent_ = false;
    TickSample previousVblank_;
    std::uint64_t vblanksPassed_ = 0;

    std::uint64_t vblanksSampled_ = 0;
    std::uint64_t plannedPresents_ = 0;
    std::uint64_t unknownSamples_ = 0;
    // Hundredths of a logic tick advanced in one virtual vblank -> how often.
    std::map<std::int32_t, std::uint64_t> ticksPerVblank_;

    IntervalHistogram intervals_;
    std::uint64_t intervalCount_ = 0;
    std::uint64_t missed_ = 0;
    std::uint64_t longestMissRun_ = 0;
    double lastVsyncMs_ = 0;
    std::uint64_t missRun_ = 0;
    std::int64_t lastPresentNs_ = 0;
    bool presentsStarted_ = false;
    double expectedFields_ = 0;
};

}  // namespace psx::host
