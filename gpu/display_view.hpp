#pragma once
// Read-only views of the GPU record: the displayed area and RGB pictures of VRAM rectangles.

#include <cstdint>
#include <vector>

#include "gpu/gpu_state.hpp"
#include "machine/device_ports.hpp"

namespace psx::gpu {

DisplayInfo displayInfoOf(const GpuState& s);

struct RgbImage {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> bytes;  // rows top to bottom, red, green, blue
};

// The rectangle is first brought to at most 1024 x 512; rows and columns wrap around VRAM.
// In 24-bit mode each row is read as a byte stream starting at column x.
RgbImage captureRgb(const GpuState& s, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                    bool rgb24);

}  // namespace psx::gpu
