/*
 * Builds a picture at once and shows it later. presentStep() has the sink build the image and
 * leaves a watchdog signal waiting; schedule() stores the picture's details and due time. The
 * planned showing happens in commit(), reached from schedule() or pollDue() when the time has
 * come, or from flushDue(), which sleeps until then. There is room for one plan only, so every
 * entry that builds, draws or plans flushes first. The present count numbers the dumps and selects
 * the shots.
 */
#include "host/pacing/present_clock.hpp"

#include <algorithm>
#include <charconv>
#include <format>

#include "config/debug_knobs.hpp"
#include "gpu/gpu_device.hpp"
#include "host/pacing/monotonic_clock.hpp"
#include "host/pacing/vram_scan.hpp"
#include "machine/core.hpp"
#include "machine/executor/ports.hpp"
#include "machine/game_hardware.hpp"
#include "machine/perf/cadence_stats.hpp"
#include "support/file_helpers.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kDebug;
using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::logf;

vantor::log::Channel g_presentSeqChannel{"presentseq"};
vantor::log::Channel g_vramScanChannel{"vramscan"};

// The shot lists are searched with a binary search, which needs them in ascending order.
std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> frames) {
    std::ranges::sort(frames);
    return frames;
}

// The log prints -1 for a tick that is not known.
std::int64_t tickOrAbsent(std::uint64_t tick, bool known) { return known ? static_cast<std::int64_t>(tick) : -1; }

}  // namespace

GpuDumpTarget gpu_dump_target(std::string_view text) {
    // Splits at the last colon, so the directory may contain colons itself: "a:b:5" gives "a:b"
    // with stride 5. When what follows is empty, not all digits, zero or too large for 32 bits,
    // the whole text is the directory and the stride is 1, as for "out:0".
    const std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos && colon + 1 < text.size()) {
        const std::string_view digits = text.substr(colon + 1);
        if (std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
            std::uint32_t every = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), every);
            if (error == std::errc{} && end == digits.data() + digits.size() && every > 0)
                return {.dir = std::string(text.substr(0, colon)), .every = every};
        }
    }
    return {.dir = std::string(text), .every = 1};
}

DisplayGeometry display_geometry(Core& core, std::int32_t visibleHeight) {
    GpuPort* gpu = core.gpu();
    if (gpu == nullptr) return {};
    const DisplayInfo info = gpu->displayInfo();
    return {.x = static_cast<std::int32_t>(info.x),
            .y = static_cast<std::int32_t>(info.y),
            .width = static_cast<std::int32_t>(info.width),
            .height = visibleHeight > 0 ? visibleHeight : static_cast<std::int32_t>(info.height)};
}

PresentClock::PresentClock(Core& machineCore, PresentSinkFace& sink, MonotonicClock& time, CadenceStats& cadence)
    : core(&machineCore),
      shotAt(sorted(config::shot_frames())),
      presentShotAt(sorted(config::present_shot_frames())),
      clock(&time),
      sink_(&sink),
      cadence_(&cadence) {
    GpuDumpTarget dump = gpu_dump_target(config::gpu_dump_spec());
    gpuDumpDir = std::move(dump.dir);
    gpuDumpEvery = dump.every;
}

void PresentClock::presentStep(std::uint8_t kind) {
    // The picture planned earlier has to be shown before the sink is asked to build the next one.
    flushDue();
    scanVram();
    presentFrame();
    // Runs before the count goes up, so the first step is dumped as f00000.
    dumpGpuFrame();
    ++presents;
    signalKind = kind;
    signalPending = true;
}

// A count in a list acts at most once per frame step; one passed over inside a frame step (its
// in-between pictures) is not taken later.
void PresentClock::serviceShots() {
    // presentStep() has already raised the count, so after the first step this looks for 1, not 0.
    if (std::ranges::binary_search(shotAt, presents)) {
        const std::string path = std::format("scratch/screenshots/shot_{}.ppm", presents);
        logf(kInfo, "shot", "present {} -> arming display capture to {}", presents, path);
        sink_->gpuShot(path);
    }
    if (std::ranges::binary_search(presentShotAt, presents))
        sink_->presentShot(std::format("scratch/screenshots/present_{}.png", presents));
}

void PresentClock::scanVram() {
    if (!g_vramScanChannel.enabled()) return;
    // The cast gives null both for a core without a GPU and for a GPU port of another type; either
    // way there is no VRAM to scan.
    auto* gpu = dynamic_cast<gpu::GpuDevice*>(core->gpu());
    if (gpu == nullptr) return;
    const VramCoverage drawn = vram_coverage(gpu->vram());
    const DisplayInfo info = gpu->displayInfo();
    logf(kDebug, "vramscan", "f{} disp@({},{}) {}x{}  nonblack={} bbox=({},{})-({},{})", presents, info.x, info.y,
         info.width, info.height, drawn.nonBlack, drawn.minX, drawn.minY, drawn.maxX, drawn.maxY);
}

// The title's visible height joins the geometry once title runtimes give one.
void PresentClock::dumpGpuFrame() {
    // Count 0 is a multiple of any stride, so the first step is always among those dumped; a
    // stride of 3 takes 0, 3, 6 and so on.
    if (gpuDumpDir.empty() || presents % gpuDumpEvery != 0) return;
    const std::string path = std::format("{}/f{:05}.ppm", gpuDumpDir, presents);
    if (!ensure_parent_directory(path)) {
        logf(kError, "gpudump", "cannot create the parent directory of {}", path);
        return;
    }
    if (!sink_->dumpGpuFrame(path, display_geometry(*core, 0)))
        logf(kError, "gpudump", "f{} could not write {}", presents, path);
}

// The title's visible height joins the geometry once title runtimes give one.
void PresentClock::presentFrame() {
    const DisplayGeometry area = display_geometry(*core, 0);
    GpuPort* gpu = core->gpu();
    // Without a GPU the sink is still asked to build, from an empty area and default display info.
    const DisplayInfo info = gpu != nullptr ? gpu->displayInfo() : DisplayInfo{};
    sink_->updateOverlay();
    sink_->buildPresent(area, {.fullHeight = static_cast<std::int32_t>(info.fullHeight), .offset = info.verticalOffset});
}

void PresentClock::schedule(const PaceResult& result, const PresentInfo& info) {
    // A plan still waiting would be overwritten below and its picture never committed, so it is
    // shown first.
    flushDue();
    const std::uint32_t rate = core->game != nullptr ? core->game->timing.fieldRate() : 0;
    // The last argument is the length of one field in milliseconds, 20 at 50,000 mHz, or 0 when
    // the rate is unknown.
    cadence_->planPresent({.ticks = info.shown,
                           .ticksKnown = info.shownKnown,
                           .previous = info.from,
                           .previousKnown = info.fromKnown,
                           .t = info.t},
                          rate != 0 ? 1'000'000.0 / rate : 0.0);
    const double now = clock->nowMs();
    due = result.valid ? result.deadline : now;
    planned = info;
    pending = true;
    // An invalid result was given the current time as its due time, so it is shown here at once,
    // like a deadline already passed.
    if (due <= now) commit();
}

void PresentClock::pollDue() {
    if (pending && due <= clock->nowMs()) commit();
}

void PresentClock::flushDue() {
    if (!pending) return;
    // Returns immediately if the due time has passed, so a late picture is shown without further
    // delay.
    sleepUntil(*clock, due);
    commit();
}

void PresentClock::flushThenPresentDevice() {
    flushDue();
    presentFrame();
    ++devicePresents;
}

void PresentClock::flushThenIdle() {
    flushDue();
    // Needed apart from commit(): a picture built by presentStep() but never scheduled has its
    // turn finished here, and its watchdog signal goes out.
    sink_->finishTurn();
    signalWatchdog();
}

void PresentClock::flushThenPanes(std::span<const PaneRecord> panes) {
    flushDue();
    sink_->updateOverlay();
    sink_->drawPanes(panes);
}

void PresentClock::flushThenRedraw() {
    flushDue();
    sink_->updateOverlay();
    sink_->showIfLive();
}

// The boot's picture is progress while booting; a presenter picture starts the watchdog's
// timeout. Either only once it has actually been shown.
void PresentClock::signalWatchdog() {
    if (!signalPending) return;
    // Cleared before the guards are looked up, so each present step signals at most once, and
    // without guards the signal is simply dropped.
    signalPending = false;
    ProcessGuardPort* guards = processGuards();
    if (guards == nullptr) return;
    if (signalKind == kBootPresent) guards->heartbeat();
    else guards->presenterReady();
}

void PresentClock::commit() {
    const PresentInfo shown = planned;
    const double shownDue = due;
    // Cleared before the sink is called, so a poll or flush made from within those calls finds
    // nothing waiting and cannot show the picture twice. The copies above keep the logged values
    // independent of any new plan.
    pending = false;
    sink_->finishTurn();
    // Must follow finishTurn(), since the watchdog should hear only of a picture whose showing is
    // done.
    signalWatchdog();
    sink_->onPresent();
    if (g_presentSeqChannel.enabled())
        logf(kDebug, "presentseq",
             "at={:.3f}ms fence={} shown={} from={} t={} n={} fields={}/{} composed={} cut={} logic={} due={:.3f}ms",
             clock->nowMs(), shown.fence, tickOrAbsent(shown.shown, shown.shownKnown),
             tickOrAbsent(shown.from, shown.fromKnown), shown.t, shown.span, shown.fields[0], shown.fields[1],
             shown.composed, shown.cut, shown.logic, shownDue);
}

}  // namespace psx::host
