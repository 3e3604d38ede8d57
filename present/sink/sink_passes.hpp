#pragma once
// The render-pass pieces every picture of the sink is drawn with: the texture size of the sink,
// a pass on a target cleared to opaque black with the whole target as its scissor, a viewport on
// a rectangle, and one image drawn over the viewport by the image or swapchain pipeline.

#include <SDL3/SDL_gpu.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "host/window/gpu_resources.hpp"
#include "host/window/window_holder.hpp"
#include "present/sink/present_layout.hpp"

namespace psx::present {

// The texture of a window size; a negative side is an empty one.
inline host::TextureSize textureSizeOf(host::WindowSize size) {
    return {.width = static_cast<std::uint32_t>(std::max(size.width, 0)),
            .height = static_cast<std::uint32_t>(std::max(size.height, 0))};
}

SDL_GPURenderPass* beginCleared(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* target, std::uint32_t width,
                                std::uint32_t height);
void setViewport(SDL_GPURenderPass* pass, const FitRect& rect);

// The image pipelines' uniform block: the brightness factor first, then the source rectangle in
// normalized coordinates.
struct ImageBlock {
    std::array<float, 4> fade{1.0F, 0.0F, 0.0F, 0.0F};
    std::array<float, 4> source{0.0F, 0.0F, 1.0F, 1.0F};
};
void drawImage(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, SDL_GPUGraphicsPipeline* pipeline,
               SDL_GPUTexture* image, SDL_GPUSampler* sampler, const ImageBlock& block);

}  // namespace psx::present
