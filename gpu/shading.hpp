#pragma once

#include <cstdint>

namespace psx::gpu {

// How a primitive's colour varies across it: one colour, or interpolated from its vertices.
enum class Shading : std::uint8_t { Flat, Gouraud };

}  // namespace psx::gpu
