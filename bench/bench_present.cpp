// The host GPU's side of the record path for the busy frame of bench/busy_frame.hpp, beside the
// software GPU's time for the same GP0 stream in the same run:
// - the record's plan and draw at scales 1, 2, 4 and 8: the plan built, drawn into the main
//   target (seeded once per scale with the VRAM as the frame found it), submitted and waited for
//   until the GPU is idle;
// - a present at scale 2 through the present sink: the sink's build (which composes the record)
//   and the end of its turn (the show), waited for until the GPU is idle. The frame presenter and
//   the present clock's pacing are not in it.
// Each GPU figure is the median of a few repetitions, fewer at the high scales, where a software
// rasterizer takes long; the GPU is idle before each one.
//
// It needs a display server and a GPU device (lavapipe will do) and says so, failing, without
// them. A GPU fault latched on the way (a submission refused, a fence of the sink's that outlasts
// its budget) is reported, and the benchmark fails. The fault marker goes into a configuration directory of the benchmark's own.

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/busy_frame.hpp"
#include "bench/gpu_bench_support.hpp"
#include "gpu/gpu_device.hpp"
#include "host/pacing/monotonic_clock.hpp"
#include "host/window/device_renderer.hpp"
#include "machine/core.hpp"
#include "present/plan/record_plan.hpp"
#include "present/record/frame_record.hpp"
#include "present/record/record_tap.hpp"
#include "present/render/record_composition.hpp"
#include "present/render/record_renderer.hpp"
#include "present/sink/present_sink.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using gpu_bench::median;
using gpu_bench::ScratchConfig;

// Repetitions of a GPU figure by scale: lavapipe at scale 8 takes seconds per frame.
int repetitions(std::int32_t scale) { return scale <= 2 ? 9 : scale == 4 ? 5 : 3; }

bool faulted(const psx::host::DeviceRenderer& host, const char* during) {
    if (host.live() && !host.faultLatched()) return false;
    std::fprintf(stderr, "bench_present: the GPU latched a fault during %s; no figures from there on\n", during);
    return true;
}

// Submits and waits until the GPU is idle. Not through the fence wait: at scale 8 a software
// rasterizer takes longer than the fence's budget, and the figure is how long it takes.
bool drawn(psx::host::DeviceRenderer& host, SDL_GPUCommandBuffer* commands, const char* what) {
    if (!host.submit(commands, "bench draw") || faulted(host, what)) return false;
    SDL_WaitForGPUIdle(host.device());
    return !faulted(host, what);
}

// Milliseconds of the median repetition of `step`, the GPU idle before each; nothing once the
// GPU latched a fault.
template <typename Step>
std::optional<double> medianMs(psx::host::DeviceRenderer& host, int count, const char* what, Step step) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        SDL_WaitForGPUIdle(host.device());
        const Clock::time_point start = Clock::now();
        const bool done = step();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (faulted(host, what)) return std::nullopt;
        if (!done) {
            std::fprintf(stderr, "bench_present: %s was not submitted\n", what);
            return std::nullopt;
        }
    }
    return median(std::move(times));
}

}  // namespace

int main() {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::fprintf(stderr, "bench_present: no display server (DISPLAY unset): it needs one and a GPU device\n");
        return 1;
    }
    const ScratchConfig config("bench_present");
    if (config.path().empty()) {
        std::fprintf(stderr, "bench_present: could not make a configuration directory\n");
        return 1;
    }
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    unsetenv("TANDREL_SHOW_WINDOW");

    const std::vector<std::uint32_t> frame = busy_frame::makeFrame();
    auto feed = [&](psx::gpu::GpuDevice& device) {
        for (const std::uint32_t w : frame) device.writeGp0(w, {});
    };

    // The software GPU, without a tap.
    psx::gpu::GpuDevice plain;
    busy_frame::loadTextures(plain);
    auto software = [&] { feed(plain); };
    double softwareSeconds = 1e30;
    for (int round = 0; round < 5; ++round) softwareSeconds = std::min(softwareSeconds, busy_frame::roundSeconds(software));
    const double softwareMs = softwareSeconds * 1e3;

    // The machine whose record is drawn: its VRAM as the frame starts seeds the targets.
    psx::Core core;
    core.renderPath = 0;
    auto device = std::make_unique<psx::gpu::GpuDevice>();
    psx::gpu::GpuDevice& gpu = *device;
    gpu.attachRecordTap(std::make_unique<psx::present::RecordTap>());
    core.gpuDevice = std::move(device);
    busy_frame::loadTextures(gpu);
    // A 640 x 240 display at the top left.
    gpu.writeGp1(0x08000003, 0);
    psx::present::FrameRecord record;
    gpu.takeRecord(record);  // the textures' upload stays out of the frame's record
    const std::vector<std::uint16_t> before(gpu.vram().begin(), gpu.vram().end());
    feed(gpu);
    gpu.takeRecord(record);
    std::size_t primitives = 0;
    for (const psx::present::RecordEntry& entry : record.entries)
        primitives += entry.kind() == psx::present::EntryKind::Primitive;
    if (!record.complete || primitives != busy_frame::kPrimitives) {
        std::fprintf(stderr, "bench_present: the tap recorded %zu of %d primitives (complete %d)\n", primitives,
                     busy_frame::kPrimitives, record.complete ? 1 : 0);
        return 1;
    }

    // Every failure of the bring-up is logged and ends the process with 2.
    psx::host::DeviceRenderer host;
    host.bringUp();
    if (host.device() == nullptr || faulted(host, "the bring-up")) return 1;

    std::printf("present_software_gpu: %.3f ms/frame\n", softwareMs);
    int status = 0;
    {
        psx::present::RecordRenderer renderer(host);
        psx::present::RecordPlan& plan = renderer.plan();
        for (const std::int32_t scale : {1, 2, 4, 8}) {
            renderer.ensureScale(scale);
            SDL_GPUCommandBuffer* seed = host.acquireCommandBuffer();
            renderer.drawPlan(seed, plan.buildVramSeed(before, scale, {}), false);
            if (!drawn(host, seed, "the seed")) return 1;
            const std::optional<double> ms = medianMs(host, repetitions(scale), "the record draw", [&] {
                const psx::present::RecordPlan& built =
                    plan.buildRecord(record, scale, {}, psx::present::BackdropSnapshot{}, false, std::nullopt);
                SDL_GPUCommandBuffer* commands = host.acquireCommandBuffer();
                renderer.drawPlan(commands, built, false);
                return drawn(host, commands, "the record draw");
            });
            if (!ms) return 1;
            std::printf("present_record_draw_scale%d: %.3f ms/frame (%.2f x the software GPU)\n", scale, *ms,
                        *ms / softwareMs);
        }
    }

    {
        // The record the sink shows is taken anew for each present, continuing the last, as the
        // frame presenter hands them over.
        psx::present::PresentedRecords shown;
        psx::present::PresentSink sink(
            psx::present::SinkMachine{.core = &core,
                                      .records = [&] { return shown; },
                                      .compositionInputs =
                                          [] {
                                              psx::present::CompositionInputs inputs;
                                              inputs.scale = 2;
                                              return inputs;
                                          }},
            host, psx::host::steadyClock());
        shown.current = &record;
        std::vector<double> times;
        std::uint64_t resyncedBefore = 0;
        for (int i = 0; i < repetitions(2) + 1; ++i) {
            feed(gpu);
            gpu.takeRecord(record);
            SDL_WaitForGPUIdle(host.device());
            if (i == 1) resyncedBefore = sink.composition().resynced();
            const Clock::time_point start = Clock::now();
            sink.buildPresent({.x = 0, .y = 0, .width = 640, .height = 240}, {.fullHeight = 240, .offset = 0});
            sink.finishTurn();
            SDL_WaitForGPUIdle(host.device());
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (faulted(host, "the present")) return 1;
            if (i > 0) times.push_back(ms);  // the first present seeds the composition
        }
        // Every present composed the record onto the last picture and was shown.
        const bool composed = sink.composition().renderer() != nullptr;
        if (!composed || sink.presentedPictures() != times.size() + 1 ||
            sink.composition().resynced() != resyncedBefore) {
            std::fprintf(stderr,
                         "bench_present: the sink showed %llu of %zu pictures, composed %d, re-seeding %llu times\n",
                         static_cast<unsigned long long>(sink.presentedPictures()), times.size() + 1,
                         composed ? 1 : 0,
                         static_cast<unsigned long long>(sink.composition().resynced() - resyncedBefore));
            status = 1;
        } else {
            const double ms = median(std::move(times));
            std::printf("present_sink_build_and_show_scale2: %.3f ms/frame (%.2f x the software GPU)\n", ms,
                        ms / softwareMs);
        }
    }
    return status;
}
