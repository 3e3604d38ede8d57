/*
 * Hands command buffers to the GPU and turns a refused submission or a late fence into a latched
 * fault and a fault marker. Both submit methods go through the replaceable calls in submission_,
 * and their failures end in failSubmission, whose constant false becomes the caller's result. A
 * null command buffer gives false without recording a fault.
 */
#include "host/window/gpu_submission.hpp"

#include <SDL3/SDL_error.h>

#include "host/pacing/monotonic_clock.hpp"
#include "host/window/device_renderer.hpp"
#include "host/window/fault_marker.hpp"

namespace psx::host {

namespace {

// A million nanoseconds is 1 ms, so the 5000 ms budget allows at most about 5000 polls.
constexpr std::int64_t kFencePollNs = 1'000'000;

}  // namespace

GpuSubmission sdl_gpu_submission() {
    return GpuSubmission{
        .submit = SDL_SubmitGPUCommandBuffer,
        .submitWithFence = SDL_SubmitGPUCommandBufferAndAcquireFence,
        .fenceSignalled = SDL_QueryGPUFence,
        .clock = &steadyClock(),
    };
}

bool DeviceRenderer::submit(SDL_GPUCommandBuffer* commands, std::string_view label) {
    if (commands == nullptr) return false;
    if (submission_.submit(commands)) return true;
    return failSubmission(label, SDL_GetError());
}

bool DeviceRenderer::submitAndWait(SDL_GPUCommandBuffer* commands, std::string_view label) {
    if (commands == nullptr) return false;
    SDL_GPUFence* fence = submission_.submitWithFence(commands);
    if (fence == nullptr) return failSubmission(label, SDL_GetError());
    MonotonicClock& clock = *submission_.clock;
    const double start = clock.nowMs();
    for (;;) {
        // The fence is asked before the clock, so one that signals during the last sleep still
        // counts as success.
        if (submission_.fenceSignalled(device_, fence)) {
            SDL_ReleaseGPUFence(device_, fence);
            return true;
        }
        if (clock.nowMs() - start >= kFenceBudgetMs) break;
        clock.sleepNs(kFencePollNs);
    }
    SDL_ReleaseGPUFence(device_, fence);
    return failSubmission(label, "fence did not signal within the wall-clock budget");
}

bool DeviceRenderer::failSubmission(std::string_view label, std::string_view detail) {
    // SDL's text lives in a buffer the next SDL call may overwrite.
    const std::string text(detail);
    latchFault(0, label, text);
    writeFaultMarker(label, text);
    return false;
}

}  // namespace psx::host
