/*
 * Appends PNG chunks and big-endian integers to a growing byte vector. Each chunk goes straight to
 * the end of bytes, so the calls must come in file order.
 */
#include "present/sink/png_chunk_writer.hpp"

#include <zlib.h>

namespace psx::debug {

// Takes the top byte first: 0x01020304 is appended as 01 02 03 04.
void putBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putBigEndian16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void PngChunkWriter::chunk(std::string_view type, std::span<const std::uint8_t> data) {
    putBigEndian32(bytes, static_cast<std::uint32_t>(data.size()));
    // Remembers where the type begins, since the CRC leaves out the four length bytes before it.
    // An offset is kept because the inserts may reallocate the vector.
    const std::size_t typeAt = bytes.size();
    bytes.insert(bytes.end(), type.begin(), type.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, bytes.data() + typeAt, static_cast<uInt>(bytes.size() - typeAt));
    putBigEndian32(bytes, static_cast<std::uint32_t>(crc));
}

}  // namespace psx::debug
