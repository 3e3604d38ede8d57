#pragma once
// The pixel trace of the modulated textured spans: one line on standard error for every
// drawing of the VRAM pixel that TANDREL_PIXTRACE names, showing the texel, the modulation
// colour and the pixel colour before the blend and the mask test.

#include <cstdint>
#include <optional>
#include <string_view>

namespace psx::gpu {

// A column and a row as the span walks them (the row before it wraps into VRAM). Off is a
// column of -1, which no drawn pixel has.
struct PixelTraceTarget {
    std::int32_t x = -1;
    std::int32_t y = 0;
};

// "x" (row 0) or "x,y", decimal 32-bit numbers and nothing else; a negative x is off. Nothing
// for any other text.
std::optional<PixelTraceTarget> parsePixelTrace(std::string_view text);

// The target that TANDREL_PIXTRACE names, parsed at the first call; a text that does not
// parse is reported once and traces nothing.
PixelTraceTarget configuredPixelTrace();

void printPixelTrace(std::int32_t x, std::int32_t y, std::uint32_t texel, std::uint32_t r, std::uint32_t g,
                     std::uint32_t b, std::uint32_t colour);

}  // namespace psx::gpu
