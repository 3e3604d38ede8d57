#pragma once
// The chunk layer of a PNG file, in which the motion clip is assembled.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace psx::debug {

struct PngChunkWriter {
    // The file so far, from its signature on.
    std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

    // Length, type, data and the CRC over type and data.
    void chunk(std::string_view type, std::span<const std::uint8_t> data);
};

void putBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value);
void putBigEndian16(std::vector<std::uint8_t>& out, std::uint16_t value);

}  // namespace psx::debug
