/*
 * Takes an animated PNG apart and rebuilds the pixels of its frames, so that a test can compare
 * texels and delays with what it captured. framesOf drives the rest: the file is read whole, split
 * into chunks, and the image chunks are inflated, unfiltered and widened to RGBA. The checks are
 * non-fatal gtest expectations, so after a failure the functions go on and return what they have.
 */
#pragma once
// Reading the clip writer's animated PNG files back chunk by chunk, each chunk's CRC checked.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace png_test {

// A file that cannot be opened gives an empty vector, which chunksOf then reports as a bad
// signature.
inline std::vector<std::uint8_t> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t bigEndian32(const std::uint8_t* at) {
    // Each byte is widened before its shift, because a byte of 128 or more shifted by 24 would
    // overflow a signed int. The bytes 00 00 01 2C give 300.
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

struct Chunk {
    std::string type;
    std::vector<std::uint8_t> body;
};

// Every chunk of a PNG file, each checked against its CRC.
inline std::vector<Chunk> chunksOf(const std::vector<std::uint8_t>& file) {
    std::vector<Chunk> chunks;
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size is tested first, so a shorter file is never compared past its end.
    EXPECT_TRUE(file.size() >= 8 && std::equal(std::begin(kSignature), std::end(kSignature), file.begin()));
    // A chunk with an empty body takes 12 bytes: 4 of length, 4 of type, 4 of CRC. Fewer bytes
    // than that at the end are left unread.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = bigEndian32(&file[at]);
        // The length comes from the file, so it is checked before the body is copied or the CRC
        // read.
        if (at + 12 + length > file.size()) {
            ADD_FAILURE() << "chunk past the end at " << at;
            break;
        }
        Chunk chunk{std::string(reinterpret_cast<const char*>(&file[at + 4]), 4),
                    std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                              file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length))};
        // The CRC covers the type and the body but not the length field, hence the start at 4 and
        // the 4 extra bytes.
        const uLong crc = crc32(0L, &file[at + 4], length + 4);
        EXPECT_EQ(bigEndian32(&file[at + 8 + length]), crc) << chunk.type;
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return chunks;
}

inline std::vector<std::uint8_t> inflateRows(const std::uint8_t* data, std::size_t size, std::size_t rawSize) {
    std::vector<std::uint8_t> raw(rawSize);
    // In and out: the buffer's capacity goes in and the inflated size comes out. Too long a stream
    // fails the first check, too short a one the second.
    uLongf length = rawSize;
    EXPECT_EQ(uncompress(raw.data(), &length, data, size), Z_OK);
    EXPECT_EQ(length, rawSize);
    return raw;
}

// One deflated 8-bit RGB image with the filters the clip writer may use (none, Sub) undone, as
// RGBA with an opaque alpha.
inline std::vector<std::uint8_t> unfilteredRgb(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                                               std::uint32_t height) {
    // Each row begins with its filter byte, so a row of 4 pixels takes 13 bytes.
    const std::size_t rowBytes = std::size_t{width} * 3 + 1;
    const std::vector<std::uint8_t> raw = inflateRows(data, size, rowBytes * height);
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* line = raw.data() + row * rowBytes;
        EXPECT_LE(line[0], 1) << "row " << row << " uses filter " << int{line[0]};
        // Sub adds the pixel to the left, and the first pixel of a row has zeros there, so this
        // starts afresh on each row.
        std::uint8_t left[3] = {0, 0, 0};
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const std::uint8_t stored = line[1 + x * 3 + c];
                // The cast wraps the sum modulo 256, as the filter requires: a stored 250 with 10
                // on the left gives 4.
                left[c] = line[0] == 1 ? static_cast<std::uint8_t>(stored + left[c]) : stored;
                rgba.push_back(left[c]);
            }
            rgba.push_back(255);
        }
    }
    return rgba;
}

// The frames of an animated RGB PNG in file order, each with its delay.
struct Frame {
    std::uint16_t delayMs = 0;
    std::vector<std::uint8_t> rgba;
};
inline std::vector<Frame> framesOf(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
    std::vector<Frame> frames;
    for (const Chunk& chunk : chunksOf(readAll(path))) {
        if (chunk.type == "fcTL") {
            // The delay's numerator follows five 4-byte fields, so it starts at byte 20. The
            // denominator is not read, so the value is in milliseconds only if the writer counts
            // in thousandths.
            frames.push_back({static_cast<std::uint16_t>(chunk.body[20] << 8 | chunk.body[21]), {}});
            continue;
        }
        if (chunk.type != "IDAT" && chunk.type != "fdAT") continue;
        // Image data ahead of the first fcTL has no frame to go to, so reading ends with an empty
        // list.
        if (frames.empty()) break;
        // An fdAT body starts with a 4-byte sequence number, which is not part of the deflated
        // data.
        const std::size_t skip = chunk.type == "fdAT" ? 4 : 0;
        // Each chunk is inflated by itself and replaces the frame's pixels, so a frame's image has
        // to lie in a single chunk.
        frames.back().rgba = unfilteredRgb(chunk.body.data() + skip, chunk.body.size() - skip, width, height);
    }
    return frames;
}

}  // namespace png_test
