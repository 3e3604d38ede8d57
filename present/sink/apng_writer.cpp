#include "present/sink/apng_writer.hpp"

#include <vector>

#include "app/file_helpers.hpp"
#include "present/sink/png_encoding.hpp"
#include "support/log.hpp"

namespace psx::debug {

namespace {

void putBigEndian16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// The frame control: the whole canvas, the delay in milliseconds, nothing disposed, no blending.
void appendFrameControl(std::vector<std::uint8_t>& out, std::uint32_t sequence, std::uint32_t width,
                        std::uint32_t height, std::uint16_t delayMs) {
    std::vector<std::uint8_t> body;
    putBigEndian32(body, sequence);
    putBigEndian32(body, width);
    putBigEndian32(body, height);
    putBigEndian32(body, 0);
    putBigEndian32(body, 0);
    putBigEndian16(body, delayMs);
    putBigEndian16(body, 1000);
    body.push_back(0);
    body.push_back(0);
    appendPngChunk(out, "fcTL", body);
}

}  // namespace

bool writeApngClip(const std::string& path, std::span<const std::uint8_t> frames, std::int32_t width,
                   std::int32_t height, std::span<const std::uint16_t> delaysMs) {
    const std::size_t frameBytes =
        width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 : 0;
    if (frameBytes == 0 || delaysMs.empty() || frames.size() != frameBytes * delaysMs.size()) {
        vantor::log::logf(vantor::log::kError, "present_clip",
                          "no clip written to {}: {} bytes for {} frame(s) of {}x{}", path, frames.size(),
                          delaysMs.size(), width, height);
        return false;
    }
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    std::vector<std::uint8_t> file;
    appendPngSignature(file);
    appendPngHeader(file, w, h, kPngColourRgba);
    std::vector<std::uint8_t> animation;
    putBigEndian32(animation, static_cast<std::uint32_t>(delaysMs.size()));
    putBigEndian32(animation, 0);  // loops for ever
    appendPngChunk(file, "acTL", animation);

    // The first frame is the file's default image, so a reader without animation shows it.
    std::uint32_t sequence = 0;
    for (std::size_t frame = 0; frame < delaysMs.size(); ++frame) {
        appendFrameControl(file, sequence++, w, h, delaysMs[frame]);
        std::vector<std::uint8_t> packed = deflateScanlines(frames.subspan(frame * frameBytes, frameBytes), w * 4, h);
        if (packed.empty()) {
            vantor::log::logf(vantor::log::kError, "present_clip", "no clip written to {}: frame {} did not deflate",
                              path, frame);
            return false;
        }
        if (frame == 0) {
            appendPngChunk(file, "IDAT", packed);
        } else {
            std::vector<std::uint8_t> body;
            body.reserve(packed.size() + 4);
            putBigEndian32(body, sequence++);
            body.insert(body.end(), packed.begin(), packed.end());
            appendPngChunk(file, "fdAT", body);
        }
    }
    appendPngChunk(file, "IEND", {});

    std::string error;
    if (!host::write_file(path, file.data(), file.size(), error)) {
        vantor::log::logf(vantor::log::kError, "present_clip", "no clip written to {}: {}", path, error);
        return false;
    }
    return true;
}

}  // namespace psx::debug
