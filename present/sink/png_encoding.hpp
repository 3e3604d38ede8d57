#pragma once
// The pieces of a PNG file the picture writers share: the signature, checksummed chunks and the
// deflated, unfiltered scanlines of one 8-bit RGB or RGBA image.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace psx::debug {

inline constexpr std::uint8_t kPngColourRgb = 2;
inline constexpr std::uint8_t kPngColourRgba = 6;

void appendPngSignature(std::vector<std::uint8_t>& out);
// Length, type, body and the CRC over type and body.
void appendPngChunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> body);
void appendPngHeader(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height, std::uint8_t colour);
// The zlib stream of the rows, each behind the "none" filter byte; empty when deflating fails.
std::vector<std::uint8_t> deflateScanlines(std::span<const std::uint8_t> pixels, std::uint32_t rowBytes,
                                           std::uint32_t rows);
void putBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value);

}  // namespace psx::debug
