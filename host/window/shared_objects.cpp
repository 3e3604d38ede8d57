// The GPU objects every presenter shares: two samplers, the white texel and the pipelines.

#include <SDL3/SDL_gpu.h>

#include <array>

#include "host/window/device_renderer.hpp"
#include "host/window/sdl_failure.hpp"
#include "full_target_vert.h"
#include "image_blit_frag.h"
#include "pane_frag.h"
#include "pane_vert.h"
#include "vram_display_frag.h"

namespace psx::host {

namespace {

// Uses one filter for both shrinking and enlarging. The result is never null, since a refusal ends
// the process.
SDL_GPUSampler* create_sampler(SDL_GPUDevice* device, SDL_GPUFilter filter) {
    SDL_GPUSamplerCreateInfo info{};
    info.min_filter = filter;
    info.mag_filter = filter;
    info.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
    // Clamping keeps linear filtering at a picture's border from mixing in texels of the opposite
    // edge.
    info.address_mode_u = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    info.address_mode_v = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    info.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    info.mip_lod_bias = 0.0f;
    info.min_lod = 0.0f;
    // With both level limits at 0, sampling stays on the base level.
    info.max_lod = 0.0f;
    SDL_GPUSampler* sampler = SDL_CreateGPUSampler(device, &info);
    if (sampler == nullptr) exit_on_sdl_failure("SDL_CreateGPUSampler");
    return sampler;
}

// Sampling this texel gives 1.0 in every channel, so a colour multiplied by it stays unchanged.
constexpr std::array<std::uint8_t, 4> kWhiteTexel{0xFF, 0xFF, 0xFF, 0xFF};

// Renderer::createShader hands the counts in these records to SDL, so they must match the bindings
// the SPIR-V module declares. A count left out is 0, as here for samplers and buffers.
constexpr ShaderRecord kFullTargetVertex{.code = full_target_vert, .size = sizeof full_target_vert};
constexpr ShaderRecord kVramDisplayFragment{
    .code = vram_display_frag, .size = sizeof vram_display_frag, .samplers = 1, .uniformBuffers = 1};
constexpr ShaderRecord kImageBlitFragment{
    .code = image_blit_frag, .size = sizeof image_blit_frag, .samplers = 1, .uniformBuffers = 1};
constexpr ShaderRecord kPaneVertex{.code = pane_vert, .size = sizeof pane_vert, .uniformBuffers = 1};
constexpr ShaderRecord kPaneFragment{.code = pane_frag, .size = sizeof pane_frag, .samplers = 1, .uniformBuffers = 1};

// Source over destination, in colour and in coverage.
constexpr SDL_GPUColorTargetBlendState kOverBlend{
    .src_color_blendfactor = SDL_GPU_BLENDFACTOR_SRC_ALPHA,
    .dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
    .color_blend_op = SDL_GPU_BLENDOP_ADD,
    .src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE,
    .dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
    .alpha_blend_op = SDL_GPU_BLENDOP_ADD,
    .color_write_mask = 0,
    .enable_blend = true,
    .enable_color_write_mask = false,
    .padding1 = 0,
    .padding2 = 0,
};

}  // namespace

// Overwrites the stored handles without releasing them, so a second call needs
// releaseSharedObjects first.
void DeviceRenderer::createSharedObjects() {
    nearestSampler_ = create_sampler(device_, SDL_GPU_FILTER_NEAREST);
    linearSampler_ = create_sampler(device_, SDL_GPU_FILTER_LINEAR);
    constexpr SDL_GPUTextureFormat kRgba8 = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    displayPipeline_ = createPipeline(kFullTargetVertex, kVramDisplayFragment, kRgba8, nullptr, nullptr, nullptr);
    // A pipeline's colour format must match the target it draws into, so the image blit shaders
    // are built twice: here for RGBA8 textures and next for the swapchain's own format.
    imagePipeline_ = createPipeline(kFullTargetVertex, kImageBlitFragment, kRgba8, nullptr, nullptr, nullptr);
    swapchainPipeline_ =
        createPipeline(kFullTargetVertex, kImageBlitFragment, swapchainFormat(), nullptr, nullptr, nullptr);
    // The only blended pipeline here. A source alpha of 0.25 gives 0.25 of the source colour plus
    // 0.75 of what is there; a destination alpha of 0.5 becomes 0.25 + 0.75 × 0.5 = 0.625.
    panePipeline_ = createPipeline(kPaneVertex, kPaneFragment, kRgba8, &kOverBlend, nullptr, nullptr);
    whiteTexture_ = createTextureWithPixels({.width = 1, .height = 1}, kWhiteTexel);
}

// Needs device_ still alive, because the samplers are released through it.
void DeviceRenderer::releaseSharedObjects() {
    releasePipeline(displayPipeline_);
    releasePipeline(imagePipeline_);
    releasePipeline(swapchainPipeline_);
    releasePipeline(panePipeline_);
    releaseTexture(whiteTexture_);
    SDL_ReleaseGPUSampler(device_, nearestSampler_);
    SDL_ReleaseGPUSampler(device_, linearSampler_);
    // Cleared so that no handle to a released sampler stays behind.
    nearestSampler_ = nullptr;
    linearSampler_ = nullptr;
}

}  // namespace psx::host
