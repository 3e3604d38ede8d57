#pragma once
// A renderer brought up on the machine's GPU with a hidden window, and one draw of a shared pipeline into an RGBA8 target
// that comes back as bytes.

#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/host/window/device_renderer.hpp"
#include "tests/app/knob_test_support.hpp"
#include "tests/app_host/window_display.hpp"

namespace window_test {

// One draw of `vertices` vertices over a target cleared to `clear` (bytes, RGBA).
struct TargetDraw {
    SDL_GPUGraphicsPipeline* pipeline = nullptr;
    SDL_GPUTexture* texture = nullptr;
    SDL_GPUSampler* sampler = nullptr;
    std::span<const std::byte> fragmentUniform;
    std::span<const std::byte> vertexUniform;  // none when empty
    std::uint32_t vertices = 3;
    std::uint8_t clear[4] = {0, 0, 0, 0};
};

template <class Block>
std::span<const std::byte> uniform_bytes(const Block& block) {
    return std::as_bytes(std::span(&block, 1));
}

inline std::set<std::string> loaded_libraries() {
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name != nullptr && *info->dlpi_name != '\0')
                static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

// The GPU driver's worker threads keep blocks that only the driver's own globals point to. When
// the device goes, the driver is unloaded and the leak checker, which cannot see into it any
// more, counts those blocks as lost. Every library the device brought in stays for the process.
inline void keep_libraries_loaded_since(const std::set<std::string>& before) {
    for (const std::string& name : loaded_libraries())
        if (!before.contains(name)) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

class GpuRendererTest : public WindowDisplayTest {
protected:
    void SetUp() override {
        WindowDisplayTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        beforeBringUp();
        renderer = std::make_unique<psx::host::DeviceRenderer>();
        const std::set<std::string> before = loaded_libraries();
        bringUpLog = render_log([&] { renderer->bringUp(); });
        keep_libraries_loaded_since(before);
        ASSERT_NE(renderer->device(), nullptr) << bringUpLog;
    }
    void TearDown() override {
        if (renderer) {
            for (SDL_GPUTexture*& texture : owned_) renderer->releaseTexture(texture);
            render_log([&] { renderer.reset(); });
        }
        WindowDisplayTest::TearDown();
    }

    // What the configuration directory holds before the device comes up.
    virtual void beforeBringUp() {}

    std::filesystem::path markerPath() const { return configDir() / "tandrel" / "gpu_fault"; }

    // A sampler texture holding the bytes, released with the renderer.
    SDL_GPUTexture* textureOf(psx::host::TextureSize size, SDL_GPUTextureFormat format,
                              std::span<const std::uint8_t> bytes) {
        SDL_GPUTexture* texture = renderer->createTexture(size, format, SDL_GPU_TEXTUREUSAGE_SAMPLER);
        SDL_GPUTransferBuffer* upload = renderer->createTransferBuffer(psx::host::TransferUsage::Upload,
                                                                       static_cast<std::uint32_t>(bytes.size()));
        SDL_GPUCommandBuffer* commands = renderer->acquireCommandBuffer();
        renderer->uploadPixels(commands, upload, bytes, texture, size);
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
        info.clear_color = {call.clear[0] / 255.0f, call.clear[1] / 255.0f, call.clear[2] / 255.0f,
                            call.clear[3] / 255.0f};
        info.load_op = SDL_GPU_LOADOP_CLEAR;
        info.store_op = SDL_GPU_STOREOP_STORE;
        SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &info, 1, nullptr);
        SDL_BindGPUGraphicsPipeline(pass, call.pipeline);
        const SDL_GPUTextureSamplerBinding binding{.texture = call.texture, .sampler = call.sampler};
        SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
        SDL_PushGPUFragmentUniformData(commands, 0, call.fragmentUniform.data(),
                                       static_cast<std::uint32_t>(call.fragmentUniform.size()));
        if (!call.vertexUniform.empty())
            SDL_PushGPUVertexUniformData(commands, 0, call.vertexUniform.data(),
                                         static_cast<std::uint32_t>(call.vertexUniform.size()));
        SDL_DrawGPUPrimitives(pass, call.vertices, 1, 0, 0);
        SDL_EndGPURenderPass(pass);
        EXPECT_TRUE(renderer->submit(commands, "record"));
        std::vector<std::uint8_t> pixels = downloaded(colour, target);
        renderer->releaseTexture(colour);
        return pixels;
    }

    // The bytes of a four-byte-per-texel texture, row after row.
    std::vector<std::uint8_t> downloaded(SDL_GPUTexture* texture, psx::host::TextureSize size) {
        const std::uint32_t bytes = size.width * size.height * 4;
        SDL_GPUTransferBuffer* download = renderer->createTransferBuffer(psx::host::TransferUsage::Download, bytes);
        std::vector<std::uint8_t> pixels(bytes);
        {
            const psx::host::MappedDownload mapped =
                renderer->downloadTexture(texture, 0, 0, size.width, size.height, download, "test download");
            EXPECT_NE(mapped.bytes(), nullptr);
            if (mapped) std::memcpy(pixels.data(), mapped.bytes(), bytes);
        }
        renderer->releaseTransferBuffer(download);
        return pixels;
    }

    std::unique_ptr<psx::host::DeviceRenderer> renderer;
    std::string bringUpLog;

private:
    const knob_test::RuntimeKnob hidden_{"TANDREL_SHOW_WINDOW", "0"};
    std::vector<SDL_GPUTexture*> owned_;
};

}  // namespace window_test
