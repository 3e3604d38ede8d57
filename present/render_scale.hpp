#pragma once
// How large the machine's picture is drawn: the picture width in native pixels and the integer
// internal-resolution factor of the scaled VRAM. Computed fresh from its inputs wherever it is
// needed; nothing caches it.

#include <cstdint>

namespace psx::present {

inline constexpr std::int32_t kMaxRenderScale = 8;
// The scaled picture is always 240 lines tall, whatever the display height.
inline constexpr std::int32_t kRenderScaleLines = 240;
// The width a display that reports none is drawn at.
inline constexpr std::int32_t kDefaultDisplayWidth = 320;

struct RenderScale {
    std::int32_t width = kDefaultDisplayWidth;  // native pixels
    std::int32_t scale = 1;                     // 1 to kMaxRenderScale
    std::int32_t scaledWidth = kDefaultDisplayWidth;
    std::int32_t scaledHeight = kRenderScaleLines;
    std::int32_t sinkWidth = 0;  // host pixels, as the present sink reports them
    std::int32_t sinkHeight = 0;
    std::int32_t maxScale = kMaxRenderScale;

    bool operator==(const RenderScale&) const = default;
};

// What the machine answers when asked for its render scale.
struct RenderScaleInputs {
    std::int32_t sinkWidth = 0;
    std::int32_t sinkHeight = 0;
    bool widescreenActive = false;
    std::int32_t widescreenWidth = 0;  // the widened presentation width, read only while active
    std::int32_t displayWidth = 0;     // as the display reports it; 0 when it reports none
    std::int32_t ires = 1;             // the live internal-resolution setting; 0 automatic
};

RenderScale renderScale(const RenderScaleInputs& inputs);

}  // namespace psx::present
