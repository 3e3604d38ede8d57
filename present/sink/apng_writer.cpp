#include "present/sink/apng_writer.hpp"

#include <zlib.h>

#include <vector>

#include "present/sink/picture_file.hpp"
#include "present/sink/png_chunk_writer.hpp"
#include "support/log.hpp"

namespace psx::debug {

namespace {

constexpr std::uint8_t kColourRgb = 2;

void appendHeader(PngChunkWriter& png, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> data;
    putBigEndian32(data, width);
    putBigEndian32(data, height);
    data.insert(data.end(), {8, kColourRgb, 0, 0, 0});  // depth, colour type, deflate, filter set, no interlace
    png.chunk("IHDR", data);
}

// The frame control: the whole canvas, the delay in milliseconds, nothing disposed, no blending.
void appendFrameControl(PngChunkWriter& png, std::uint32_t sequence, std::uint32_t width, std::uint32_t height,
                        std::uint16_t delayMs) {
    std::vector<std::uint8_t> data;
    putBigEndian32(data, sequence);
    putBigEndian32(data, width);
    putBigEndian32(data, height);
    putBigEndian32(data, 0);
    putBigEndian32(data, 0);
    putBigEndian16(data, delayMs);
    putBigEndian16(data, 1000);
    data.push_back(0);
    data.push_back(0);
    png.chunk("fcTL", data);
}

void storeBigEndian32(std::uint8_t* at, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) *at++ = static_cast<std::uint8_t>(value >> shift);
}

// RGB rows behind the "Sub" filter byte: each byte after the first pixel is stored as its
// difference to the pixel on its left, which deflates the flat areas of a picture well.
void subFilteredRows(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                     std::vector<std::uint8_t>& rows) {
    rows.clear();
    for (std::uint32_t row = 0; row < height; ++row) {
        rows.push_back(1);
        const std::uint8_t* pixel = frame.data() + static_cast<std::size_t>(row) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x, pixel += 4)
            for (int c = 0; c < 3; ++c)
                rows.push_back(static_cast<std::uint8_t>(x == 0 ? pixel[c] : pixel[c] - pixel[c - 4]));
    }
}

}  // namespace

bool writeApngClip(const std::string& path, std::span<const std::uint8_t> frames, std::int32_t width,
                   std::int32_t height, std::span<const std::uint16_t> delaysMs) {
    const std::size_t frameBytes =
        width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 : 0;
    if (path.empty() || frameBytes == 0 || delaysMs.empty() || frames.size() != frameBytes * delaysMs.size()) {
        vantor::log::logf(vantor::log::kError, "image_write", "refusing to write clip {}: {}x{}, {} frame(s)", path,
                          width, height, delaysMs.size());
        return false;
    }
    if (!preparePictureDirectory(path)) return false;
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    PngChunkWriter png;
    appendHeader(png, w, h);
    std::vector<std::uint8_t> animation;
    putBigEndian32(animation, static_cast<std::uint32_t>(delaysMs.size()));
    putBigEndian32(animation, 1);  // played once
    png.chunk("acTL", animation);

    // One sequence numbers the frame controls and the frame data; the first frame is the file's
    // default image, so a reader without animation shows it, and its data carries no number.
    std::vector<std::uint8_t> rows;
    rows.reserve(static_cast<std::size_t>(1 + w * 3) * h);
    std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(static_cast<std::size_t>(1 + w * 3) * h)) + 4);
    std::uint32_t sequence = 0;
    for (std::size_t frame = 0; frame < delaysMs.size(); ++frame) {
        subFilteredRows(frames.subspan(frame * frameBytes, frameBytes), w, h, rows);
        appendFrameControl(png, sequence++, w, h, delaysMs[frame]);
        // An "fdAT" starts with its sequence number, which goes in front of the compressed bytes.
        const std::size_t numbered = frame == 0 ? 0 : 4;
        uLongf packedSize = static_cast<uLongf>(packed.size() - numbered);
        if (compress2(packed.data() + numbered, &packedSize, rows.data(), static_cast<uLong>(rows.size()),
                      Z_BEST_SPEED) != Z_OK) {
            vantor::log::logf(vantor::log::kError, "image_write", "deflate failed on frame {} of {}", frame, path);
            return false;
        }
        if (frame == 0) {
            png.chunk("IDAT", std::span(packed).first(packedSize));
            continue;
        }
        storeBigEndian32(packed.data(), sequence++);
        png.chunk("fdAT", std::span(packed).first(packedSize + numbered));
    }
    png.chunk("IEND", {});
    return writePictureFile(path, png.bytes);
}

}  // namespace psx::debug
