/*
 * Records the steps of drawing one image into a target. beginCleared opens the pass the other two
 * work in, setViewport picks the rectangle, and drawImage then fills it. The caller ends the pass,
 * since nothing here does.
 */
#include "present/sink/sink_passes.hpp"

namespace psx::present {

SDL_GPURenderPass* beginCleared(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* target, std::uint32_t width,
                                std::uint32_t height) {
    SDL_GPUColorTargetInfo info{};
    info.texture = target;
    info.clear_color = {0.0F, 0.0F, 0.0F, 1.0F};
    info.load_op = SDL_GPU_LOADOP_CLEAR;
    info.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &info, 1, nullptr);
    // The scissor spans the whole target, so the viewport alone decides where an image lands and
    // the area around it keeps the black of the clear.
    const SDL_Rect scissor{0, 0, static_cast<int>(width), static_cast<int>(height)};
    SDL_SetGPUScissor(pass, &scissor);
    return pass;
}

void setViewport(SDL_GPURenderPass* pass, const FitRect& rect) {
    const SDL_GPUViewport viewport{.x = static_cast<float>(rect.x),
                                   .y = static_cast<float>(rect.y),
                                   .w = static_cast<float>(rect.width),
                                   .h = static_cast<float>(rect.height),
                                   .min_depth = 0.0F,
                                   .max_depth = 1.0F};
    SDL_SetGPUViewport(pass, &viewport);
}

void drawImage(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, SDL_GPUGraphicsPipeline* pipeline,
               SDL_GPUTexture* image, SDL_GPUSampler* sampler, const ImageBlock& block) {
    SDL_BindGPUGraphicsPipeline(pass, pipeline);
    // Uniform data goes to the command buffer, not the pass, so `commands` must be the buffer the
    // pass was begun on.
    SDL_PushGPUFragmentUniformData(commands, 0, &block, sizeof(block));
    const SDL_GPUTextureSamplerBinding binding{.texture = image, .sampler = sampler};
    SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
    // Three vertices, one instance: a single triangle, with no vertex buffer bound here.
    SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
}

}  // namespace psx::present
