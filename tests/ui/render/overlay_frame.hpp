#pragma once
// A renderer on the machine's GPU with the overlay's render interface over it, and one overlay
// frame drawn into an offscreen target of the swapchain's format, read back as RGBA.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/gpu_target_draw.hpp"
#include "ui/render/rml_render_interface_gpu.hpp"

namespace overlay_test {

using Rgba = std::array<std::uint8_t, 4>;

inline std::string text(Rgba c) {
    return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
           std::to_string(c[3]) + ")";
}

// Blending on the device may round either way.
inline bool near(Rgba got, Rgba want) {
    for (int c = 0; c < 4; ++c)
        if (std::abs(int(got[c]) - int(want[c])) > 1) return false;
    return true;
}

// The target as RGBA bytes, whatever order the swapchain's format keeps them in.
class Picture {
public:
    Picture(std::vector<std::uint8_t> bytes, std::uint32_t width, bool bgra)
        : bytes_(std::move(bytes)), width_(width), bgra_(bgra) {}
    Rgba at(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = bytes_.data() + (std::size_t{y} * width_ + x) * 4;
        return bgra_ ? Rgba{p[2], p[1], p[0], p[3]} : Rgba{p[0], p[1], p[2], p[3]};
    }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return static_cast<std::uint32_t>(bytes_.size() / 4 / width_); }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t width_;
    bool bgra_;
};

#define EXPECT_PIXEL(picture, x, y, want)                     \
    EXPECT_TRUE(overlay_test::near((picture).at(x, y), want)) \
        << "at " << (x) << "," << (y) << ": " << overlay_test::text((picture).at(x, y))

class OverlayFrameTest : public window_test::TargetDrawTest {
protected:
    void SetUp() override {
        TargetDrawTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const SDL_GPUTextureFormat format = renderer->swapchainFormat();
        ASSERT_TRUE(format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM || format == SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM)
            << "swapchain format " << int(format);
        bgra_ = format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM;
    }

    // One frame of the interface into a target cleared to `background`; the body draws between
    // the frame's binding and its end, `afterFrame` into the same pass after that.
    Picture frame(psx::ui::RmlRenderInterfaceGpu& overlay, psx::host::TextureSize size, Rgba background,
                  const std::function<void()>& body) {
        SDL_GPUTexture* target = renderer->createTexture(
            size, renderer->swapchainFormat(), SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER);
        SDL_GPUCommandBuffer* commands = renderer->acquireCommandBuffer();
        SDL_GPUColorTargetInfo info{};
        info.texture = target;
        info.clear_color = {background[0] / 255.0f, background[1] / 255.0f, background[2] / 255.0f,
                            background[3] / 255.0f};
        info.load_op = SDL_GPU_LOADOP_CLEAR;
        info.store_op = SDL_GPU_STOREOP_STORE;
        SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &info, 1, nullptr);
        overlay.beginFrame(commands, pass, static_cast<std::int32_t>(size.width),
                           static_cast<std::int32_t>(size.height));
        body();
        overlay.endFrame();
        if (afterFrame) afterFrame();
        SDL_EndGPURenderPass(pass);
        EXPECT_TRUE(renderer->submit(commands, "overlay test"));
        std::vector<std::uint8_t> pixels = downloaded(target, size);
        renderer->releaseTexture(target);
        return Picture(std::move(pixels), size.width, bgra_);
    }

    std::function<void()> afterFrame;

private:
    bool bgra_ = false;
};

}  // namespace overlay_test
