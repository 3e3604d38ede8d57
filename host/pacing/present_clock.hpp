#pragma once
// Separates building a picture from showing it. The presenter builds the present image at once
// (the present step) and plans its showing at the pacer's deadline; guest execution goes on, and
// the planned picture is shown once its due time has passed, at the next stop of guest execution
// or first thing in any other presentation entry, so pictures are never shown out of order. Each
// shown present feeds the watchdog; the present steps are numbered for the shot schedule and
// the GPU frame dumps.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/pacing/frame_pacer.hpp"
#include "host/pacing/present_sink_face.hpp"
#include "machine/executor/ports.hpp"

namespace psx {
class Core;
}

namespace psx::host {

class CadenceStats;
class MonotonicClock;

// `TANDREL_GPU_DUMP`: a directory, optionally followed by ':' and a stride above 0.
struct GpuDumpTarget {
    std::string dir;  // empty: no dumps
    std::uint32_t every = 1;
};
GpuDumpTarget gpu_dump_target(std::string_view text);

// The displayed area of the machine's GPU; a visible height above 0 (the title's) replaces the
// GPU's own.
DisplayGeometry display_geometry(Core& core, std::int32_t visibleHeight);

class PresentClock final : public PresentClockPort {
public:
    static constexpr std::uint8_t kBootPresent = 1;
    static constexpr std::uint8_t kPresenterPicture = 0;

    PresentClock(Core& core, PresentSinkFace& sink, MonotonicClock& clock, CadenceStats& cadence);

    // Shows a pending planned present first, then scans VRAM, builds this field's picture and
    // dumps it; the present count then goes up.
    void presentStep(std::uint8_t kind);
    // The shots `TANDREL_SHOT_AT` and `TANDREL_PRESENT_SHOT_AT` list for the present count, into
    // "scratch/screenshots"; after every product frame step.
    void serviceShots();
    // Plans the showing of the picture the last present step built; an invalid result plans it
    // for now.
    void schedule(const PaceResult& result, const PresentInfo& info);
    // Shows the planned present once it is due; at every stop of guest execution.
    void pollDue() override;
    std::uint32_t presentCount() const override { return presents; }
    // Sleeps until a planned present is due and shows it.
    void flushDue();

    void flushThenPresentDevice();
    void flushThenIdle();
    void flushThenRedraw();
    // The title selector's present: the due present first, then the overlay and the panes.
    void flushThenPanes(std::span<const PaneRecord> panes);
    // The size the sink builds pictures at.
    WindowSize sinkSize() { return sink_->sinkSize(); }

    Core* core;
    std::uint32_t presents = 0;
    std::uint32_t devicePresents = 0;
    std::vector<std::uint32_t> shotAt;
    std::vector<std::uint32_t> presentShotAt;
    std::string gpuDumpDir;
    std::uint32_t gpuDumpEvery = 1;
    std::uint8_t signalKind = 0;
    bool signalPending = false;
    double due = 0;
    PresentInfo planned;
    bool pending = false;
    // The time the due times are planned on; a test puts its own in.
    MonotonicClock* clock;

private:
    void commit();
    // While the "vramscan" debug channel is on: one line on what of VRAM is drawn.
    void scanVram();
    void presentFrame();
    // Every N-th present's displayed area into the `TANDREL_GPU_DUMP` directory.
    void dumpGpuFrame();
    void signalWatchdog();

    PresentSinkFace* sink_;
    CadenceStats* cadence_;
};

}  // namespace psx::host
