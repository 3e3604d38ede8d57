#pragma once
// A machine's overlay as its present sink sees it: brought up once the GPU device exists, at the
// sink's size; updated once per presented frame before the picture is drawn; drawn into the
// swapchain pass after the game picture. The overlay library implements it; the sink sits below.

#include <SDL3/SDL_gpu.h>

#include <cstdint>

#include "host/window/window_holder.hpp"

namespace psx::host {

class DeviceRenderer;

class SinkOverlay {
public:
    virtual ~SinkOverlay() = default;
    // Called every time the sink makes sure of its device; only the first call with an overlay
    // runtime on the renderer brings the overlay up.
    virtual void bringUp(DeviceRenderer& renderer, WindowSize sink) = 0;
    virtual void update() = 0;
    virtual void render(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, std::int32_t width,
                        std::int32_t height) = 0;
};

}  // namespace psx::host
