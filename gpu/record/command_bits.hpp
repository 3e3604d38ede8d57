#pragma once
// The bits of a GP0 command's first word that the record's decoders read.

#include <cstdint>

namespace psx::gpu {

inline constexpr std::uint32_t kRawTexture = 1u << 24;
inline constexpr std::uint32_t kSemiTransparent = 1u << 25;
inline constexpr std::uint32_t kTextured = 1u << 26;
inline constexpr std::uint32_t kQuadOrPolyline = 1u << 27;
inline constexpr std::uint32_t kGouraud = 1u << 28;

constexpr std::uint32_t opcodeOf(std::uint32_t word) { return word >> 24; }
constexpr bool isPolygon(std::uint32_t word) { return (word & 0xE0000000) == 0x20000000; }
constexpr bool isLine(std::uint32_t word) { return (word & 0xE0000000) == 0x40000000; }
constexpr bool isRectangle(std::uint32_t word) { return (word & 0xE0000000) == 0x60000000; }
constexpr bool isPolyline(std::uint32_t word) { return (word & 0xE8000000) == 0x48000000; }
// The word that ends a poly-line where a vertex would come.
constexpr bool isPolylineEnd(std::uint32_t word) { return (word & 0xF000F000) == 0x50005000; }

}  // namespace psx::gpu
