#pragma once
// A present sink on the real GPU device (lavapipe under Xvfb), with its window hidden and the
// window at the sink size the test class names, over a software GPU whose VRAM the test writes;
// and reading textures back.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/gpu_device.hpp"
#include "host/pacing/monotonic_clock.hpp"
#include "host/window/device_renderer.hpp"
#include "present/sink/present_sink.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/gpu_device_fixture.hpp"

namespace sink_test {

// A clock the test moves by hand.
class ManualClock final : public psx::host::MonotonicClock {
public:
    double nowMs() override { return now; }
    void sleepNs(std::int64_t nanoseconds) override { now += static_cast<double>(nanoseconds) / 1e6; }
    double now = 1000.0;
};

class SinkTest : public window_test::GpuRendererTest {
protected:
    void beforeBringUp() override {
        sinkKnob_ = std::make_unique<knob_test::RuntimeKnob>("TANDREL_PRESENT_SINK", sinkSize_);
    }
    void TearDown() override {
        sink_.reset();
        GpuRendererTest::TearDown();
        sinkKnob_.reset();
    }

    psx::present::PresentSink& makeSink(psx::host::SinkOverlay* overlay = nullptr) {
        psx::present::SinkMachine machine;
        machine.gpu = &gpu_;
        machine.overlay = overlay;
        sink_ = std::make_unique<psx::present::PresentSink>(std::move(machine), *renderer, clock_);
        return *sink_;
    }

    // A 400 x 200 image of the window's format, which the sink gets as its swapchain image while
    // `available` is true; the test releases it.
    SDL_GPUTexture* handSwapchain(psx::present::PresentSink& sink, const bool& available) {
        SDL_GPUTexture* swapchain =
            renderer->createTexture({400, 200}, renderer->swapchainFormat(),
                                     SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER);
        sink.setSwapchainAcquire([swapchain, &available](SDL_GPUCommandBuffer*, std::uint32_t& width,
                                                         std::uint32_t& height) {
            width = 400;
            height = 200;
            return available ? swapchain : nullptr;
        });
        return swapchain;
    }

    // RGBA8 texels of a texture.
    std::vector<std::uint8_t> download(SDL_GPUTexture* texture, std::uint32_t width, std::uint32_t height) {
        std::vector<std::uint8_t> bytes = window_test::texture_bytes(*renderer, texture, {width, height});
        EXPECT_FALSE(bytes.empty()) << "the test download failed";
        return bytes;
    }

    std::vector<std::uint8_t> presentPixels() {
        const psx::host::TextureSize size = sink_->presentImageSize();
        return download(sink_->presentImage(), size.width, size.height);
    }

    // VRAM words through the GPU's own upload command.
    void fillVram(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint16_t (*pixel)(int, int)) {
        std::vector<std::uint16_t> words;
        for (int row = 0; row < h; ++row)
            for (int column = 0; column < w; ++column) words.push_back(pixel(column, row));
        gpu_.loadImage(x, y, w, h, words, 0);
    }

    // The window's size, which is the sink size; a test class sets another in its constructor.
    std::string sinkSize_ = "320x240";
    std::unique_ptr<knob_test::RuntimeKnob> sinkKnob_;
    psx::gpu::GpuDevice gpu_;
    ManualClock clock_;
    std::unique_ptr<psx::present::PresentSink> sink_;
};

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

inline Rgba texel(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * width + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

inline std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

}  // namespace sink_test
