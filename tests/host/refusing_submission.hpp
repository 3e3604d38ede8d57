#pragma once
// A submission seam through which SDL refuses every command buffer with the given error text;
// the command buffer goes back unsubmitted, as a real refusal leaves it.

#include <SDL3/SDL.h>

#include "host/window/gpu_submission.hpp"

namespace window_test {

inline psx::host::GpuSubmission refusing_submission(const char* error) {
    psx::host::GpuSubmission submission = psx::host::sdl_gpu_submission();
    submission.submit = [error](SDL_GPUCommandBuffer* commands) {
        SDL_CancelGPUCommandBuffer(commands);
        SDL_SetError("%s", error);
        return false;
    };
    submission.submitWithFence = [error](SDL_GPUCommandBuffer* commands) -> SDL_GPUFence* {
        SDL_CancelGPUCommandBuffer(commands);
        SDL_SetError("%s", error);
        return nullptr;
    };
    return submission;
}

}  // namespace window_test
