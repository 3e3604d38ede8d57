/*
 * Holds the parts of the phase metering that do not depend on the clock type: the mapping from
 * codes to phases, the fatal nesting errors and the log lines. The class template charges work to
 * phases and fills the histograms; it calls in here once per metered frame or present for the
 * detail lines, and at the end of the run for the distributions. The name and unit tables are read
 * by position, so their order must follow the phase ids and the order in which recordPresentGpu
 * lists its counters.
 */
#include "machine/perf/perf_phases.hpp"

#include <cstdlib>

namespace psx::host {

// The header declares this instantiation extern, so the members that other units link against come
// from here.
template class BasicPerfPhases<WorkClock>;

namespace perf {

namespace log = vantor::log;

namespace {

constexpr std::array<std::string_view, kPhaseCount> kPhaseNames{"pre",     "padfence", "audio", "game-logic",
                                                                "present", "replay",   "other"};

// The raw count times scale gives the figure in unit: 2,500,000 pixels print as 2.5 Mpx, 2048
// upload bytes as 2 KiB.
struct GpuCounter {
    std::string_view name;
    double scale;
    std::string_view unit;
};
constexpr std::array<GpuCounter, kGpuCounterCount> kGpuCounters{{
    {"draws", 1, "draws"},
    {"pipeline binds", 1, "binds"},
    {"render passes", 1, "passes"},
    {"texture copies", 1, "copies"},
    {"triangles", 0.001, "ktri"},
    {"pixels", 1e-6, "Mpx"},
    {"copy pixels", 1e-6, "Mpx"},
    {"upload", 1.0 / 1024, "KiB"},
}};

// One distribution's run-end line: quantiles, maximum and sum scaled into the unit.
void log_distribution(std::string_view family, std::string_view name, const Histogram& histogram, double scale,
                      std::string_view unit, std::string_view per) {
    log::logf(log::kDebug, "perf", "{} {}: p50 {:.3f} p99 {:.3f} max {:.3f} {}/{}, total {:.1f} {}", family, name,
              static_cast<double>(histogram.quantile(0.5)) * scale,
              static_cast<double>(histogram.quantile(0.99)) * scale, static_cast<double>(histogram.max()) * scale, unit,
              per, static_cast<double>(histogram.sum()) * scale, unit);
}

}  // namespace

// Codes and ids are numbered differently: code 2 opens kPresent, whose id is 4. No code leads to
// kPre, which is only the base phase at the start of a frame.
std::uint8_t phase_of_code(std::uint8_t code) {
    constexpr std::array<std::uint8_t, 5> kPhaseOfCode{kPadFence, kAudio, kPresent, kGameLogic, kReplay};
    return code < kPhaseOfCode.size() ? kPhaseOfCode[code] : kOther;
}

// The id must be below kPhaseCount; what phase_of_code returns always is.
std::string_view phase_name(std::uint8_t phase) { return kPhaseNames[phase]; }

void nesting_broken(std::string_view format, std::string_view phase) {
    log::logf(log::kError, "perf", format, phase);
    std::abort();
}

// enter calls this before it writes to the stack, so a fifth nested phase never lands beyond the
// four slots.
void nesting_too_deep() {
    log::logf(log::kError, "perf", "phases nest deeper than {}", kMaxDepth);
    std::abort();
}

// The phase values add up to total, because every charge moves the last reading on by exactly the
// amount it added to a phase.
void log_frame(log::Channel& channel, std::uint64_t frame, bool cpuTime, const PhaseWork& work, std::int64_t total) {
    if (!channel.enabled()) return;
    log::logf(log::kDebug, "perfframe",
              "frame {} {}: pre={} padfence={} audio={} game-logic={} present={} replay={} other={} total={}", frame,
              cpuTime ? "cpu-ns" : "insn", work[kPre], work[kPadFence], work[kAudio], work[kGameLogic], work[kPresent],
              work[kReplay], work[kOther], total);
}

void log_present_gpu(log::Channel& channel, const std::array<std::uint64_t, kGpuCounterCount>& counters) {
    if (!channel.enabled()) return;
    log::logf(
        log::kDebug, "perfframe",
        "present gpu: draws={} binds={} passes={} copies={} triangles={} pixels={} copy-pixels={} upload-bytes={}",
        counters[0], counters[1], counters[2], counters[3], counters[4], counters[5], counters[6], counters[7]);
}

void report_run_end(const PhaseHistograms& phases, std::uint64_t frames, bool cpuTime, std::uint64_t uncounted,
                    const GpuHistograms& gpu) {
    if (!log::channel_enabled("perf")) return;
    const std::string_view unit = cpuTime ? "cpu-ms" : "Minsn";
    const std::string_view description = cpuTime
                                             ? "thread CPU time (no instruction counter on this host), NOT instructions"
                                             : "user-space instructions retired (perf_event, per product thread)";
    log::logf(log::kDebug, "perf", "cpu run-end: {} logic frames metered in {}; {} product thread(s) uncounted", frames,
              description, uncounted);
    // Nanoseconds to milliseconds, or instructions to millions.
    constexpr double kScale = 1e-6;
    for (std::size_t phase = 0; phase < kPhaseCount; ++phase)
        log_distribution("cpu", kPhaseNames[phase], phases[phase], kScale, unit, "frame");
    // The slot after the seven phases holds the whole frame.
    log_distribution("cpu", "frame", phases[kPhaseCount], kScale, unit, "frame");

    // Each metered present adds one sample to every GPU histogram, so the count of the first
    // stands for all.
    log::logf(log::kDebug, "perf", "gpu run-end: {} record presents metered", gpu[0].count());
    for (std::size_t i = 0; i < kGpuCounterCount; ++i)
        log_distribution("gpu", kGpuCounters[i].name, gpu[i], kGpuCounters[i].scale, kGpuCounters[i].unit, "present");
}

}  // namespace perf

}  // namespace psx::host
