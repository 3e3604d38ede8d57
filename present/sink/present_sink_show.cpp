// Showing the present image: letterboxed into the window's swapchain image, or skipped while the
// window has none.

#include <SDL3/SDL_error.h>

#include "app/host/input/host_input.hpp"
#include "app/host/pacing/monotonic_clock.hpp"
#include "app/host/window/device_renderer.hpp"
#include "machine/perf/cadence_stats.hpp"
#include "present/sink/present_sink.hpp"

namespace psx::present {

SDL_GPUTexture* PresentSink::acquireSwapchain(SDL_GPUCommandBuffer* commands, std::uint32_t& width,
                                              std::uint32_t& height) {
    SDL_GPUTexture* image = nullptr;
    if (acquire_) {
        image = acquire_(commands, width, height);
    } else if (!SDL_AcquireGPUSwapchainTexture(commands, renderer_->window().window, &image, &width, &height)) {
        image = nullptr;
    }
    swapchain_.note(image != nullptr, image != nullptr ? "" : SDL_GetError());
    return image;
}

void PresentSink::show(SDL_GPUCommandBuffer* commands) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    SDL_GPUTexture* image = acquireSwapchain(commands, width, height);
    if (image != nullptr) {
        blitToSwapchain(commands, image, width, height);
        renderer_->submit(commands, "show");
        if (machine_.cadence != nullptr)
            machine_.cadence->notePresent(static_cast<std::int64_t>(clock_->nowMs() * 1'000'000.0),
                                          renderer_->window().refreshPeriodMs);
    } else {
        renderer_->submit(commands, "show");
    }
    if (machine_.input != nullptr) machine_.input->pumpEvents();
    renderer_->pictureShown();
}

// The overlay library is not part of this build, so no menu is drawn over the picture.
void PresentSink::blitToSwapchain(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* image, std::uint32_t width,
                                  std::uint32_t height) {
    SDL_GPUColorTargetInfo target{};
    target.texture = image;
    target.clear_color = {0.0F, 0.0F, 0.0F, 1.0F};
    target.load_op = SDL_GPU_LOADOP_CLEAR;
    target.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &target, 1, nullptr);
    if (presentImage_ != nullptr) {
        const FitRect fit = fitCentred(presentSize_.width, presentSize_.height, static_cast<std::int32_t>(width),
                                       static_cast<std::int32_t>(height));
        const SDL_GPUViewport viewport{.x = static_cast<float>(fit.x),
                                       .y = static_cast<float>(fit.y),
                                       .w = static_cast<float>(fit.width),
                                       .h = static_cast<float>(fit.height),
                                       .min_depth = 0.0F,
                                       .max_depth = 1.0F};
        SDL_SetGPUViewport(pass, &viewport);
        const SDL_Rect scissor{0, 0, static_cast<int>(width), static_cast<int>(height)};
        SDL_SetGPUScissor(pass, &scissor);
        SDL_BindGPUGraphicsPipeline(pass, renderer_->swapchainPipeline());
        const std::array<float, 8> block = {1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 1.0F};
        SDL_PushGPUFragmentUniformData(commands, 0, block.data(), sizeof(block));
        const SDL_GPUTextureSamplerBinding binding{.texture = presentImage_, .sampler = renderer_->nearestSampler()};
        SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
        SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
    }
    SDL_EndGPURenderPass(pass);
}

void PresentSink::showIfLive() {
    if (!renderer_->live() || renderer_->device() == nullptr) return;
    show(renderer_->acquireCommandBuffer());
}

}  // namespace psx::present
