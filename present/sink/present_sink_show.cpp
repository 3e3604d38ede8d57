// Showing the present image: letterboxed into the window's swapchain image, or skipped while the
// window has none.

#include <SDL3/SDL_error.h>

#include "host/input/host_input.hpp"
#include "host/pacing/monotonic_clock.hpp"
#include "host/window/device_renderer.hpp"
#include "machine/perf/cadence_stats.hpp"
#include "present/sink/present_sink.hpp"
#include "present/sink/sink_passes.hpp"

namespace psx::present {

SDL_GPUTexture* PresentSink::acquireSwapchain(SDL_GPUCommandBuffer* commands, std::uint32_t& width,
                                              std::uint32_t& height) {
    SDL_GPUTexture* image = nullptr;
    // A supplied hook replaces the window entirely. SDL's call can also succeed and still give a
    // null image, for example while the window is minimized, so callers test the image and not the
    // call.
    if (acquire_) {
        image = acquire_(commands, width, height);
    } else if (!SDL_AcquireGPUSwapchainTexture(commands, renderer_->window().window, &image, &width, &height)) {
        image = nullptr;
    }
    swapchain_.note(image != nullptr, image != nullptr ? "" : SDL_GetError());
    return image;
}

bool PresentSink::show(SDL_GPUCommandBuffer* commands) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    SDL_GPUTexture* image = acquireSwapchain(commands, width, height);
    if (image != nullptr) {
        blitToSwapchain(commands, image, width, height);
        // Submitting is also what presents the acquired swapchain image.
        renderer_->submit(commands, "show");
        // Milliseconds become whole nanoseconds: 16.5 ms is noted as 16,500,000. Dropped pictures
        // are not noted.
        if (machine_.cadence != nullptr)
            machine_.cadence->notePresent(static_cast<std::int64_t>(clock_->nowMs() * 1'000'000.0),
                                          renderer_->window().refreshPeriodMs);
    } else {
        // The command buffer has to be submitted even with nothing drawn into it.
        renderer_->submit(commands, "show");
    }
    // Events are pumped with or without an image, so input keeps flowing while the window cannot
    // show anything.
    if (machine_.input != nullptr) machine_.input->pumpEvents();
    renderer_->pictureShown();
    return image != nullptr;
}

// The overlay draws over the letterboxed picture, in the same pass.
void PresentSink::blitToSwapchain(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* image, std::uint32_t width,
                                  std::uint32_t height) {
    SDL_GPURenderPass* pass = beginCleared(commands, image, width, height);
    if (presentImage_ != nullptr) {
        // A 640x480 present image in a 1280x720 window is drawn 960x720 at x 160, leaving cleared
        // bars at the sides. Before any build there is only the cleared target and the overlay.
        setViewport(pass, fitCentred(presentSize_.width, presentSize_.height, static_cast<std::int32_t>(width),
                                     static_cast<std::int32_t>(height)));
        drawImage(commands, pass, renderer_->swapchainPipeline(), presentImage_, renderer_->nearestSampler(), {});
    }
    if (machine_.overlay != nullptr)
        machine_.overlay->render(commands, pass, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    SDL_EndGPURenderPass(pass);
}

// Shows the current present image again without a build, leaving the pending flag and the count of
// shown pictures alone.
void PresentSink::showIfLive() {
    if (!renderer_->live() || renderer_->device() == nullptr) return;
    show(renderer_->acquireCommandBuffer());
}

}  // namespace psx::present
