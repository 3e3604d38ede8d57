#include "gpu/pixel_write.hpp"

#include <algorithm>

namespace psx::gpu {

namespace {

// The corners carry 10 bits; bounding them here keeps any value the record could hold from
// addressing outside VRAM.
constexpr int kCornerMax = 1023;

int boundedCorner(std::int32_t value) { return std::clamp(value, 0, kCornerMax); }

// DisplayMode bits 2 (vertical interlace) and 5 (480 lines).
constexpr std::uint32_t kInterlaced480 = 0x24;

}  // namespace

DrawingArea drawingArea(const GpuState& state) {
    return DrawingArea{boundedCorner(state.ClipX0), boundedCorner(state.ClipY0), boundedCorner(state.ClipX1),
                       boundedCorner(state.ClipY1)};
}

InterlaceSkip interlaceSkip(const GpuState& state) {
    const bool active = (state.DisplayMode & kInterlaced480) == kInterlaced480 && state.dfe == 0;
    return InterlaceSkip{active, state.DisplayFB_YStart + state.field_ram_readout};
}

}  // namespace psx::gpu
