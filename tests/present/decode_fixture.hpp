#pragma once
// Short ways to write GP0 command words for the decoding tests, and a GPU device that runs the
// same words so the tests can hold the decoders against what the software GPU draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/gpu_device.hpp"
#include "gpu/gpu_state.hpp"
#include "present/record/command_decode.hpp"

namespace present_test {

constexpr std::uint32_t position(int x, int y) {
    return (static_cast<std::uint32_t>(y) & 0x7FF) << 16 | (static_cast<std::uint32_t>(x) & 0x7FF);
}
constexpr std::uint32_t command(std::uint32_t opcode, int r, int g, int b) {
    return opcode << 24 | static_cast<std::uint32_t>(b) << 16 | static_cast<std::uint32_t>(g) << 8 |
           static_cast<std::uint32_t>(r);
}
constexpr std::uint32_t colour(int r, int g, int b) { return command(0, r, g, b); }
constexpr std::uint32_t texel(int u, int v, std::uint32_t attribute = 0) {
    return attribute << 16 | static_cast<std::uint32_t>(v) << 8 | static_cast<std::uint32_t>(u);
}

inline psx::present::WordCompanion companion(float x, float y, float depth, std::uint32_t extra0 = 0,
                                             std::uint32_t extra1 = 0) {
    return psx::present::WordCompanion{.x = x, .y = y, .depth = depth, .extra = {extra0, extra1}, .present = true};
}

// A test name made from a case's description.
inline std::string caseName(std::string_view what) {
    std::string name(what);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// The half-open box of VRAM pixels a command changed, or none.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const PixelBox&) const = default;
};

inline void PrintTo(const PixelBox& box, std::ostream* out) {
    *out << "(" << box.x0 << "," << box.y0 << ")-(" << box.x1 << "," << box.y1 << ")";
}

// A GPU device drawing into all of VRAM, which starts every run filled with one background value.
class DeviceRun {
public:
    static constexpr std::uint16_t kBackground = 0x8421;

    DeviceRun() {
        device_.vram();
        gp0({0xE3000000, 0xE4000000 | (511 << 10) | 1023});
    }

    void gp0(std::span<const std::uint32_t> words) {
        for (std::uint32_t w : words) device_.writeGp0(w, psx::Gp0Origin{});
    }
    void gp0(std::initializer_list<std::uint32_t> words) { gp0(std::span(words.begin(), words.size())); }
    void gp1(std::uint32_t word) { device_.writeGp1(word, 0); }

    void clear(std::uint16_t value = kBackground) {
        auto& s = psx::gpu::processState();
        for (int y = 0; y < psx::gpu::kVramHeight; ++y) std::fill_n(s.GPURAM[y], psx::gpu::kVramWidth, value);
    }
    std::uint16_t pixel(int x, int y) const { return psx::gpu::processState().GPURAM[y & 0x1FF][x & 0x3FF]; }
    void setPixel(int x, int y, std::uint16_t value) { psx::gpu::processState().GPURAM[y & 0x1FF][x & 0x3FF] = value; }

    // The box around every pixel that no longer holds the background.
    std::optional<PixelBox> changedBox(std::uint16_t background = kBackground) const {
        std::optional<PixelBox> box;
        for (int y = 0; y < psx::gpu::kVramHeight; ++y) {
            for (int x = 0; x < psx::gpu::kVramWidth; ++x) {
                if (pixel(x, y) == background) continue;
                if (!box) box = PixelBox{x, y, x + 1, y + 1};
                box->x0 = std::min(box->x0, x);
                box->y0 = std::min(box->y0, y);
                box->x1 = std::max(box->x1, x + 1);
                box->y1 = std::max(box->y1, y + 1);
            }
        }
        return box;
    }

    psx::gpu::GpuDevice& device() { return device_; }

private:
    psx::gpu::GpuDevice device_;
};

// The 15-bit form of an 8-bit-per-channel colour, as undithered drawers write it.
constexpr std::uint16_t pixel15(int r, int g, int b) {
    return static_cast<std::uint16_t>((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10);
}

}  // namespace present_test
