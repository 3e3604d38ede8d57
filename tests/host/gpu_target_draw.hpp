/*
 * Lets a GPU test run a single draw and look at the result as plain bytes. A test uploads its
 * source with textureOf, describes the draw in a TargetDraw and passes it to draw, which renders
 * into a temporary target, submits, and reads the target back through downloaded. Uploading and
 * drawing each use a command buffer of their own, so the texture must be submitted before the draw
 * that samples it. Source textures live until TearDown, while targets are gone when draw returns.
 */
#pragma once
// One draw of a shared pipeline into an RGBA8 target that comes back as bytes, on the renderer of
// the GPU test fixture.

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "host/window/device_renderer.hpp"
#include "tests/gpu_device_fixture.hpp"

namespace window_test {

// One draw of `vertices` vertices over a target cleared to `clear` (bytes, RGBA).
struct TargetDraw {
    SDL_GPUGraphicsPipeline* pipeline = nullptr;
    SDL_GPUTexture* texture = nullptr;
    SDL_GPUSampler* sampler = nullptr;
    // Both uniform members are views of the caller's block, which has to stay alive until draw has
    // pushed the data.
    std::span<const std::byte> fragmentUniform;
    std::span<const std::byte> vertexUniform;  // none when empty
    // No vertex buffer is bound for the draw, so the pipeline's vertex shader has to work without
    // one.
    std::uint32_t vertices = 3;
    std::uint8_t clear[4] = {0, 0, 0, 0};
};

// Views the block's own memory as raw bytes, padding included, so its layout must match the
// shader's uniform block. Nothing is copied: the argument has to outlive the span.
template <class Block>
std::span<const std::byte> uniform_bytes(const Block& block) {
    return std::as_bytes(std::span(&block, 1));
}

class TargetDrawTest : public GpuRendererTest {
protected:
    void TearDown() override {
        // The renderer is null if bring-up did not get that far. The textures go first because
        // releasing them needs the renderer, which the base class may take down.
        if (renderer)
            for (SDL_GPUTexture*& texture : owned_) renderer->releaseTexture(texture);
        GpuRendererTest::TearDown();
    }

    // A sampler texture holding the bytes, released with the renderer.
    SDL_GPUTexture* textureOf(psx::host::TextureSize size, SDL_GPUTextureFormat format,
                              std::span<const std::uint8_t> bytes) {
        SDL_GPUTexture* texture = renderer->createTexture(size, format, SDL_GPU_TEXTUREUSAGE_SAMPLER);
        SDL_GPUTransferBuffer* upload = renderer->createTransferBuffer(psx::host::TransferUsage::Upload,
                                                                       static_cast<std::uint32_t>(bytes.size()));
        SDL_GPUCommandBuffer* commands = renderer->acquireCommandBuffer();
        renderer->uploadPixels(commands, upload, bytes, texture, size);
        // Submitted here, so the pixels are queued ahead of any draw submitted later.
        EXPECT_TRUE(renderer->submit(commands, "texture upload"));
        renderer->releaseTransferBuffer(upload);
        owned_.push_back(texture);
        return texture;
    }

    // The target's bytes, row after row, four per pixel.
    std::vector<std::uint8_t> draw(psx::host::TextureSize target, const TargetDraw& call) {
        SDL_GPUTexture* colour = renderer->createTexture(target, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                                         SDL_GPU_TEXTUREUSAGE_COLOR_TARGET);
        SDL_GPUCommandBuffer* commands = renderer->acquireCommandBuffer();
        SDL_GPUColorTargetInfo info{};
        info.texture = colour;
        // Clear bytes become the 0 to 1 floats SDL takes: 255 gives 1.0.
        info.clear_color = {call.clear[0] / 255.0f, call.clear[1] / 255.0f, call.clear[2] / 255.0f,
                            call.clear[3] / 255.0f};
        // Pixels the draw does not cover keep the clear colour, and storing the result is what
        // makes it available to the download.
        info.load_op = SDL_GPU_LOADOP_CLEAR;
        info.store_op = SDL_GPU_STOREOP_STORE;
        SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &info, 1, nullptr);
        SDL_BindGPUGraphicsPipeline(pass, call.pipeline);
        const SDL_GPUTextureSamplerBinding binding{.texture = call.texture, .sampler = call.sampler};
        SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
        // Uniform data applies to draws recorded after it, so it is pushed before the draw call.
        SDL_PushGPUFragmentUniformData(commands, 0, call.fragmentUniform.data(),
                                       static_cast<std::uint32_t>(call.fragmentUniform.size()));
        if (!call.vertexUniform.empty())
            SDL_PushGPUVertexUniformData(commands, 0, call.vertexUniform.data(),
                                         static_cast<std::uint32_t>(call.vertexUniform.size()));
        SDL_DrawGPUPrimitives(pass, call.vertices, 1, 0, 0);
        SDL_EndGPURenderPass(pass);
        EXPECT_TRUE(renderer->submit(commands, "record"));
        // The read-back comes after the submission and before the target is released.
        std::vector<std::uint8_t> pixels = downloaded(colour, target);
        renderer->releaseTexture(colour);
        return pixels;
    }

    std::vector<std::uint8_t> downloaded(SDL_GPUTexture* texture, psx::host::TextureSize size) {
        std::vector<std::uint8_t> pixels = texture_bytes(*renderer, texture, size);
        EXPECT_FALSE(pixels.empty()) << "the test download failed";
        return pixels;
    }

private:
    // Only textures made by textureOf; draw releases its own target.
    std::vector<SDL_GPUTexture*> owned_;
};

}  // namespace window_test
