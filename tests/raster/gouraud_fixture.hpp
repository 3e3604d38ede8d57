#pragma once
// Gouraud polygon commands, GP0 0x30-0x3F, each vertex led by its own colour word: the charges
// of their handlers and the length of a quad's first call.

#include <cstddef>
#include <cstdint>

#include "tests/raster/polygon_fixture.hpp"

namespace psx::gpu::testing {

inline constexpr std::int32_t kGouraudCost = 370;
inline constexpr std::int32_t kGouraudTexturedCost = 532;
inline constexpr std::int32_t kGouraudSecondHalfCost = 334;
inline constexpr std::int32_t kGouraudTexturedSecondHalfCost = 496;

// Words of a whole triangle, or of a quad's first call.
constexpr std::size_t firstCallWords(std::uint32_t opcode) { return isTexturedOpcode(opcode) ? 9 : 6; }

}  // namespace psx::gpu::testing
