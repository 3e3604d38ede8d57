#pragma once
// A machine's GPU device that has taken its turn (so the one GPU record is freshly reset), with
// the drawing area set to all of VRAM. Words go straight to the GP0 port, not through the
// device, so the draw-time budget is refilled only when a test asks and the charges of a run
// of words can be read off it.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "gpu/command_runner.hpp"
#include "gpu/gpu_device.hpp"
#include "gpu/gpu_ports.hpp"
#include "gpu/gpu_state.hpp"

namespace psx::gpu::testing {

class DrawFixture : public ::testing::Test {
protected:
    void SetUp() override {
        device.vram();
        gp0({0xE3000000, 0xE4000000 | (511 << 10) | 1023});
        resetBudget();
    }

    // Straight to the GP0 port, one word at a time.
    void gp0(std::initializer_list<std::uint32_t> words) {
        for (std::uint32_t word : words) writeGp0(s, word);
    }

    void resetBudget() { s.DrawTimeAvail = kDrawBudgetRefill; }
    std::int32_t spent() const { return kDrawBudgetRefill - s.DrawTimeAvail; }

    std::uint16_t pixel(int x, int y) const { return s.GPURAM[y][x]; }
    void setPixel(int x, int y, std::uint16_t value) { s.GPURAM[y][x] = value; }
    void fillVram(std::uint16_t value) {
        for (int y = 0; y < kVramHeight; ++y)
            for (int x = 0; x < kVramWidth; ++x) s.GPURAM[y][x] = value;
    }
    // Pixels that differ from value.
    int countOtherThan(std::uint16_t value) const {
        int n = 0;
        for (int y = 0; y < kVramHeight; ++y)
            for (int x = 0; x < kVramWidth; ++x) n += s.GPURAM[y][x] != value;
        return n;
    }

    static constexpr std::uint32_t position(int x, int y) {
        return (static_cast<std::uint32_t>(y) & 0x7FF) << 16 | (static_cast<std::uint32_t>(x) & 0x7FF);
    }
    static constexpr std::uint32_t rgb(int r, int g, int b) {
        return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16;
    }
    static constexpr std::uint16_t pixel15(int r, int g, int b) {
        return static_cast<std::uint16_t>(r | g << 5 | b << 10);
    }

    GpuDevice device;
    GpuState& s = processState();
};

}  // namespace psx::gpu::testing
