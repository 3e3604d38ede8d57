#pragma once
// What a submission asks of SDL and of time: handing a command buffer over, with or without a
// fence, asking whether the fence has signalled, and the clock that bounds the wait. A test puts
// its own in to make SDL refuse or a fence come late without waiting for real.

#include <SDL3/SDL_gpu.h>

#include <functional>

namespace psx::host {

class MonotonicClock;

struct GpuSubmission {
    std::function<bool(SDL_GPUCommandBuffer*)> submit;
    std::function<SDL_GPUFence*(SDL_GPUCommandBuffer*)> submitWithFence;
    std::function<bool(SDL_GPUDevice*, SDL_GPUFence*)> fenceSignalled;
    MonotonicClock* clock = nullptr;
};

// SDL's own calls and the process's steady clock.
GpuSubmission sdl_gpu_submission();

// How long a submission may wait for its fence before the device counts as lost.
inline constexpr double kFenceBudgetMs = 5000.0;

}  // namespace psx::host
