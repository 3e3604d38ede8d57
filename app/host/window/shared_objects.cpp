// The GPU objects every presenter shares: two samplers, the white texel and the pipelines.

#include <SDL3/SDL_gpu.h>

#include <array>

#include "app/host/window/device_renderer.hpp"
#include "app/host/window/sdl_failure.hpp"

namespace psx::host {

namespace {

// One filter serves both shrinking and enlarging, and coordinates clamp on all three axes so that
// a sample at an edge does not wrap to the opposite side. A failure ends the process, so callers
// get a sampler that is never null.
SDL_GPUSampler* create_sampler(SDL_GPUDevice* device, SDL_GPUFilter filter) {
    SDL_GPUSamplerCreateInfo info{};
    info.min_filter = filter;
    info.mag_filter = filter;
    info.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
    info.address_mode_u = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    info.address_mode_v = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    info.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    // Both limits at zero hold sampling to the base level.
    info.mip_lod_bias = 0.0f;
    info.min_lod = 0.0f;
    info.max_lod = 0.0f;
    SDL_GPUSampler* sampler = SDL_CreateGPUSampler(device, &info);
    if (sampler == nullptr) exit_on_sdl_failure("SDL_CreateGPUSampler");
    return sampler;
}

constexpr std::array<std::uint8_t, 4> kWhiteTexel{0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace

// Needs device_ to exist, since all three objects are created on it.
void DeviceRenderer::createSharedObjects() {
    nearestSampler_ = create_sampler(device_, SDL_GPU_FILTER_NEAREST);
    linearSampler_ = create_sampler(device_, SDL_GPU_FILTER_LINEAR);
    whiteTexture_ = createTextureWithPixels({.width = 1, .height = 1}, kWhiteTexel);
}

// Has to run while device_ is still up. SDL takes the samplers by value and leaves the members as
// they were, hence the resets to null.
void DeviceRenderer::releaseSharedObjects() {
    releasePipeline(displayPipeline_);
    releasePipeline(imagePipeline_);
    releasePipeline(swapchainPipeline_);
    releasePipeline(panePipeline_);
    releaseTexture(whiteTexture_);
    SDL_ReleaseGPUSampler(device_, nearestSampler_);
    SDL_ReleaseGPUSampler(device_, linearSampler_);
    nearestSampler_ = nullptr;
    linearSampler_ = nullptr;
}

}  // namespace psx::host
