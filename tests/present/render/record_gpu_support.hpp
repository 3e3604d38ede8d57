#pragma once
// The record renderer on a real GPU device (lavapipe under Xvfb in CI): a fixture with a record
// renderer on the GPU test fixture's device, a frame of GP0 words run through the software
// GPU with the record tap attached, and the two pictures to compare: the device's VRAM after
// the frame and the host GPU's picture of the tapped record drawn over the VRAM as it was
// before.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <format>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/gpu_device.hpp"
#include "gpu/gpu_state.hpp"
#include "host/window/device_renderer.hpp"
#include "present/plan/record_plan.hpp"
#include "present/record/frame_record.hpp"
#include "present/record/record_tap.hpp"
#include "present/render/record_renderer.hpp"
#include "tests/gpu_device_fixture.hpp"
#include "tests/present/coverage_support.hpp"

namespace record_gpu_test {

using Vram = std::vector<std::uint16_t>;

// Every 16-bit value, mask bit and 0 (a transparent texel or CLUT entry) included.
inline std::uint16_t framePixel(std::uint32_t index, std::uint32_t seed) {
    std::uint32_t h = (index + seed * 0x10001u) * 0x9E3779B1u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return static_cast<std::uint16_t>(h);
}

inline Vram seededVram(std::uint32_t seed) {
    Vram vram(psx::gpu::kVramPixels);
    for (std::uint32_t i = 0; i < vram.size(); ++i) vram[i] = framePixel(i, seed);
    return vram;
}

struct Frame {
    std::string name;
    std::vector<std::uint32_t> control;  // GP1 words before everything
    std::vector<std::uint32_t> words;    // GP0 words
    Vram before;                         // VRAM as the frame starts
};

inline Frame frameOn(Vram before) {
    Frame frame;
    frame.before = std::move(before);
    return frame;
}

// The record path never dithers: frames compared with the software GPU draw with dithering off.
inline std::uint32_t undithered(std::uint32_t word) { return (word >> 24) == 0xE1 ? word & ~(1u << 9) : word; }

// A coverage case appended to a frame after mask bits of its own (bit 0 sets, bit 1 checks).
inline void appendCase(Frame& frame, const coverage_test::CoverageCase& c, std::uint32_t maskBits) {
    frame.words.push_back(0xE6000000 | (maskBits & 3));
    for (std::uint32_t w : c.state) frame.words.push_back(undithered(w));
    frame.words.insert(frame.words.end(), c.command.begin(), c.command.end());
    if (frame.control.empty()) frame.control = c.control;
    if (!frame.name.empty()) frame.name += ", ";
    frame.name += c.name;
}

struct FrameRun {
    Vram after;
    psx::present::FrameRecord record;  // what the tap made of the frame
};

inline FrameRun runFrame(const Frame& frame) {
    psx::gpu::GpuDevice device;
    device.attachRecordTap(std::make_unique<psx::present::RecordTap>());
    device.vram();  // takes the turn: the GPU record starts from power-on
    psx::gpu::GpuState& s = psx::gpu::processState();
    for (std::uint32_t i = 0; i < psx::gpu::kVramPixels; ++i) s.GPURAM[i >> 10][i & 0x3FF] = frame.before[i];
    for (std::uint32_t w : frame.control) device.writeGp1(w, 0);
    for (std::uint32_t w : frame.words) device.writeGp0(w, {});
    FrameRun run;
    const std::span<const std::uint16_t> vram = device.vram();
    run.after.assign(vram.begin(), vram.end());
    device.takeRecord(run.record);
    return run;
}

// The first differences of two pictures, the mask bit reported apart from the colour.
struct Difference {
    std::size_t colour = 0;  // pixels whose bits 0-14 differ
    std::size_t mask = 0;    // pixels whose bit 15 differs
    std::string first;

    bool none() const { return colour == 0 && mask == 0; }
};

inline Difference compare(std::span<const std::uint16_t> expected, std::span<const std::uint16_t> actual,
                          std::int32_t width) {
    Difference d;
    for (std::size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        const std::uint16_t e = expected[i], a = actual[i];
        if (e == a) continue;
        d.colour += ((e ^ a) & 0x7FFF) != 0 ? 1 : 0;
        d.mask += ((e ^ a) & 0x8000) != 0 ? 1 : 0;
        if (d.colour + d.mask <= 8)
            d.first += std::format(" ({},{}) want {:04X} got {:04X}", i % static_cast<std::size_t>(width),
                                   i / static_cast<std::size_t>(width), e, a);
    }
    if (expected.size() != actual.size()) d.first += std::format(" sizes {} and {}", expected.size(), actual.size());
    if (expected.size() != actual.size()) ++d.colour;
    return d;
}

inline std::string describe(const Difference& d) {
    return std::format("{} pixels differ in colour, {} in the mask bit:{}", d.colour, d.mask, d.first);
}

// A record renderer on the fixture's device for each test.
class RecordGpuTest : public window_test::GpuRendererTest {
protected:
    void SetUp() override {
        window_test::GpuRendererTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        host_ = renderer.get();
        renderer_ = std::make_unique<psx::present::RecordRenderer>(*host_);
    }
    void TearDown() override {
        renderer_.reset();
        window_test::GpuRendererTest::TearDown();
    }

    psx::present::RecordPlan& plan() { return renderer_->plan(); }

    void submitPlan(const psx::present::RecordPlan& plan, bool over = false,
                    std::span<psx::present::RecordTarget* const> extras = {}) {
        SDL_GPUCommandBuffer* commands = host_->acquireCommandBuffer();
        renderer_->drawPlan(commands, plan, over, extras);
        ASSERT_TRUE(host_->submit(commands, "record test"));
        // A big plan at scale 8 on a software rasterizer outlasts the download's fence budget.
        SDL_WaitForGPUIdle(host_->device());
    }

    // The main target starts as the given VRAM.
    void seed(std::span<const std::uint16_t> vram, std::int32_t scale) {
        renderer_->ensureScale(scale);
        submitPlan(plan().buildVramSeed(vram, scale, {}));
    }

    void drawRecord(const psx::present::FrameRecord& record, std::int32_t scale) {
        submitPlan(plan().buildRecord(record, scale, {}, psx::present::BackdropSnapshot{}, false, std::nullopt));
    }

    // A texture of a target read back whole, at the target's scale.
    Vram download(SDL_GPUTexture* texture, const psx::present::RecordTarget& target) {
        const psx::present::VramRect all{0, 0, target.width, target.height};
        return renderer_->downloadSource({.texture = texture, .presented = all, .drawn = all, .scale = target.scale});
    }
    Vram downloadMain() { return download(renderer_->mainTarget().live, renderer_->mainTarget()); }

    // The top-left texel of every scale x scale block of a main-target picture.
    static Vram downsample(std::span<const std::uint16_t> scaled, std::int32_t scale) {
        Vram out(psx::gpu::kVramPixels);
        const std::size_t width = static_cast<std::size_t>(psx::present::kVramWidth * scale);
        for (std::size_t y = 0; y < 512; ++y)
            for (std::size_t x = 0; x < 1024; ++x)
                out[y * 1024 + x] = scaled[y * static_cast<std::size_t>(scale) * width + x * static_cast<std::size_t>(scale)];
        return out;
    }

    psx::host::DeviceRenderer* host_ = nullptr;
    std::unique_ptr<psx::present::RecordRenderer> renderer_;
};

}  // namespace record_gpu_test
