#pragma once
// Where the product thread's work goes within one logic frame of the title. The frame drivers
// and the in-between replay mark phases; the work the thread's work clock measures is charged to
// the phase that is open, and per-phase distributions are reported at the end of the run. Runs
// only while the debug channel "perf" is on; the cadence statistics always run.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "machine/perf/cadence_stats.hpp"
#include "machine/sample_histogram.hpp"
#include "machine/work_clock.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace perf {

// Phase ids: the order of the accumulators, histograms and report columns.
enum Phase : std::uint8_t { kPre, kPadFence, kAudio, kGameLogic, kPresent, kReplay, kOther };
inline constexpr std::size_t kPhaseCount = 7;
inline constexpr std::size_t kMaxDepth = 4;
inline constexpr std::size_t kGpuCounterCount = 8;
// How often, in logic frames, the "perf" channel is asked whether it is on.
inline constexpr std::int32_t kRefreshFrames = 30;

// What enter and leave take: the code of a phase, not its id.
enum Code : std::uint8_t { kPadFenceCode = 0, kAudioCode = 1, kPresentCode = 2, kGameLogicCode = 3, kReplayCode = 4 };

// The phase an enter code opens: 0 padfence, 1 audio, 2 present, 3 game-logic, 4 replay, and
// other from 5 up.
std::uint8_t phase_of_code(std::uint8_t code);
std::string_view phase_name(std::uint8_t phase);

using PhaseWork = std::array<std::int64_t, kPhaseCount>;
// The seven phases, then the whole logic frame.
using PhaseHistograms = std::array<Histogram, kPhaseCount + 1>;
using GpuHistograms = std::array<Histogram, kGpuCounterCount>;

[[noreturn]] void nesting_broken(std::string_view format, std::string_view phase);
[[noreturn]] void nesting_too_deep();
void log_frame(vantor::log::Channel& channel, std::uint64_t frame, bool cpuTime, const PhaseWork& work,
               std::int64_t total);
void log_present_gpu(vantor::log::Channel& channel, const std::array<std::uint64_t, kGpuCounterCount>& counters);
void report_run_end(const PhaseHistograms& phases, std::uint64_t frames, bool cpuTime, std::uint64_t uncounted,
                    const GpuHistograms& gpu);

}  // namespace perf

// `Clock` is the product thread's work clock; tests put in a clock they drive.
template <class Clock>
class BasicPerfPhases {
public:
    // Enters a phase for its lifetime.
    class ScopedPhase {
    public:
        ScopedPhase(BasicPerfPhases& phases, std::uint8_t code) : phases_(phases), code_(code) { phases_.enter(code_); }
        ~ScopedPhase() { phases_.leave(code_); }
        ScopedPhase(const ScopedPhase&) = delete;
        ScopedPhase& operator=(const ScopedPhase&) = delete;

    private:
        BasicPerfPhases& phases_;
        std::uint8_t code_;
    };

    explicit BasicPerfPhases(Clock clock = Clock{}) : clock_(std::move(clock)) {}
    ~BasicPerfPhases() {
        if (clock_.counter().active()) clock_.counter().close();
    }
    BasicPerfPhases(const BasicPerfPhases&) = delete;
    BasicPerfPhases& operator=(const BasicPerfPhases&) = delete;

    void beginLogicFrame() {
        const std::int32_t countdown = refreshCountdown_;
        refreshCountdown_ = countdown - 1;
        if (countdown <= 1) {
            enabled_ = vantor::log::channel_enabled("perf") ? 1 : 0;
            refreshCountdown_ = perf::kRefreshFrames;
        }
        if (!enabled()) {
            clock_.clear();
            return;
        }
        if (depth_ != 0) perf::nesting_broken("a logic frame began inside the {} phase", perf::phase_name(stack_[0]));
        clock_.start();
        frameStart_ = clock_.elapsed();
        lastReading_ = frameStart_;
        work_.fill(0);
        base_ = perf::kPre;
    }

    void switchToOther() {
        if (!enabled()) return;
        charge();
        base_ = perf::kOther;
    }

    void enter(std::uint8_t code) {
        if (!enabled()) return;
        if (depth_ == perf::kMaxDepth) perf::nesting_too_deep();
        charge();
        stack_[depth_++] = perf::phase_of_code(code);
    }

    void leave(std::uint8_t code) {
        if (!enabled()) return;
        const std::uint8_t phase = perf::phase_of_code(code);
        if (depth_ == 0 || stack_[depth_ - 1] != phase)
            perf::nesting_broken("the {} phase ended while it was not the innermost open phase",
                                 perf::phase_name(phase));
        charge();
        --depth_;
    }

    void endLogicFrame() {
        if (!enabled()) return;
        charge();
        if (depth_ != 0) perf::nesting_broken("a logic frame ended inside the {} phase", perf::phase_name(stack_[0]));
        for (std::size_t phase = 0; phase < perf::kPhaseCount; ++phase)
            phaseHistograms_[phase].add(static_cast<std::uint64_t>(work_[phase]));
        const std::int64_t total = lastReading_ - frameStart_;
        phaseHistograms_[perf::kPhaseCount].add(static_cast<std::uint64_t>(total));
        ++framesMetered_;
        perf::log_frame(frameChannel_, framesMetered_, onCpuTime(), work_, total);
    }

    // The GPU work of one present of the record render path.
    void recordPresentGpu(std::uint64_t draws, std::uint64_t binds, std::uint64_t passes, std::uint64_t copies,
                          std::uint64_t triangles, std::uint64_t pixels, std::uint64_t copyPixels,
                          std::uint64_t uploadBytes) {
        if (!enabled()) return;
        const std::array<std::uint64_t, perf::kGpuCounterCount> counters{draws,     binds,  passes,     copies,
                                                                         triangles, pixels, copyPixels, uploadBytes};
        for (std::size_t i = 0; i < counters.size(); ++i) gpuHistograms_[i].add(counters[i]);
        perf::log_present_gpu(frameChannel_, counters);
    }

    // The run-end report: the cadence lines, then the phases'.
    void report() const {
        cadence_.report();
        perf::report_run_end(phaseHistograms_, framesMetered_, onCpuTime(), clock_.uncounted(), gpuHistograms_);
    }

    // Whether the phases were metered at the last logic frame; the record renderer counts pixels
    // only then.
    bool enabled() const { return enabled_ > 0; }
    CadenceStats& cadence() { return cadence_; }

private:
    bool onCpuTime() const { return clock_.counter().kind() == ThreadCounter::kCpuTime; }

    // The work since the last charge goes to the innermost open phase, or to the base phase.
    void charge() {
        const std::int64_t reading = clock_.elapsed();
        work_[depth_ != 0 ? stack_[depth_ - 1] : base_] += reading - lastReading_;
        lastReading_ = reading;
    }

    std::int32_t enabled_ = -1;  // not asked yet: off
    std::int32_t refreshCountdown_ = 0;
    vantor::log::Channel frameChannel_{"perfframe"};
    Clock clock_;
    std::int64_t frameStart_ = 0;
    std::int64_t lastReading_ = 0;
    perf::PhaseWork work_{};
    std::array<std::uint8_t, perf::kMaxDepth> stack_{};
    std::size_t depth_ = 0;
    std::uint8_t base_ = perf::kPre;
    perf::PhaseHistograms phaseHistograms_{};
    std::uint64_t framesMetered_ = 0;
    perf::GpuHistograms gpuHistograms_{};
    CadenceStats cadence_;
};

extern template class BasicPerfPhases<WorkClock>;
using PerfPhases = BasicPerfPhases<WorkClock>;

}  // namespace psx::host
