/*
 * Builds the parts of a PNG file by appending to a caller's vector: signature first, then the
 * header chunk, then further chunks. deflateScanlines makes the compressed image data separately,
 * and the caller wraps the result in a chunk of its own.
 */
#include "present/sink/png_encoding.hpp"

#include <zlib.h>

namespace psx::debug {

void putBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendPngSignature(std::vector<std::uint8_t>& out) {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
}

// The length field counts the body alone, while the CRC covers type and body. An empty body is
// valid and gives a 12-byte chunk: length 0, the type and its CRC.
void appendPngChunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> body) {
    putBigEndian32(out, static_cast<std::uint32_t>(body.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), body.begin(), body.end());
    const uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
    putBigEndian32(out, static_cast<std::uint32_t>(crc));
}

// The body is gathered apart because its length must precede it in the file; it comes to 13 bytes,
// two sizes of four and five single bytes.
void appendPngHeader(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height, std::uint8_t colour) {
    std::vector<std::uint8_t> body;
    putBigEndian32(body, width);
    putBigEndian32(body, height);
    body.insert(body.end(), {8, colour, 0, 0, 0});  // depth, colour type, deflate, no filter set, no interlace
    appendPngChunk(out, "IHDR", body);
}

// pixels must hold at least rowBytes * rows bytes, as subspan does not check. Two rows of two RGB
// pixels have rowBytes 6 and become 14 raw bytes, one filter byte ahead of each row.
std::vector<std::uint8_t> deflateScanlines(std::span<const std::uint8_t> pixels, std::uint32_t rowBytes,
                                           std::uint32_t rows) {
    std::vector<std::uint8_t> raw;
    raw.reserve(static_cast<std::size_t>(rowBytes + 1) * rows);
    for (std::uint32_t row = 0; row < rows; ++row) {
        raw.push_back(0);
        const auto line = pixels.subspan(static_cast<std::size_t>(row) * rowBytes, rowBytes);
        raw.insert(raw.end(), line.begin(), line.end());
    }
    // compressBound gives the worst-case size, so the buffer suffices even for data that does not
    // shrink. compress2 then overwrites packedSize with the real length.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    // Captures are written while the player waits: speed over size.
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK)
        return {};
    // Cuts off the unused tail, which would otherwise end up in the file.
    packed.resize(packedSize);
    return packed;
}

}  // namespace psx::debug
