/*
 * Reads VRAM out of a machine's GPU device for debugging. The Core entry points first go through
 * deviceOf and give up when the machine has no such device. Pictures take the path captureRgb to
 * writeImage, while the raw dump and the row read work straight on the device's halfwords.
 */
#include "present/sink/vram_capture.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gpu/gpu_device.hpp"
#include "gpu/gpu_state.hpp"
#include "machine/core.hpp"
#include "present/sink/image_writer.hpp"
#include "support/log.hpp"

namespace psx::debug {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::logf;

// Null when the core's GPU is absent or of another type, so each caller must test the result
// before using it.
gpu::GpuDevice* deviceOf(Core& core) { return dynamic_cast<gpu::GpuDevice*>(core.gpu()); }

}  // namespace

bool writeVramPicture(gpu::GpuDevice& gpu, const std::string& path, const host::DisplayGeometry& area, bool rgb24) {
    const gpu::RgbImage image = gpu.captureRgb(area.x, area.y, area.width, area.height, rgb24);
    return writeImage(path, image.bytes, image.width, image.height);
}

bool vramImage(Core& core, const std::string& path, const host::DisplayGeometry& area) {
    gpu::GpuDevice* gpu = deviceOf(core);
    // A missing device and a failed write end in the same error line; the test order keeps the
    // null pointer from being dereferenced.
    if (gpu == nullptr || !writeVramPicture(*gpu, path, area, false)) {
        logf(kError, "gpu_vram", "nothing captured for {}", path);
        return false;
    }
    logf(kInfo, "gpu_vram", "wrote {} ({}x{} @ {},{})", path, area.width, area.height, area.x, area.y);
    return true;
}

bool vramRaw(Core& core, const std::string& path) {
    gpu::GpuDevice* gpu = deviceOf(core);
    if (gpu == nullptr) {
        logf(kError, "gpu_vram", "no GPU device, nothing written to {}", path);
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        logf(kError, "gpu_vram", "could not open {}, nothing written", path);
        return false;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t{gpu::kVramPixels} * 2);
    for (const std::uint16_t halfword : gpu->vram()) {
        // Low byte first whatever the host's byte order: 0x7C1F is written as 1F 7C.
        bytes.push_back(static_cast<std::uint8_t>(halfword));
        bytes.push_back(static_cast<std::uint8_t>(halfword >> 8));
    }
    // A full disk shows in the write, or only when the buffered rest goes out at the close.
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Kept at once, before a later call can overwrite errno; it is used only when the write fell
    // short.
    const int writeError = errno;
    bool whole = written == bytes.size();
    if (!whole)
        logf(kError, "gpu_vram", "short write to {}: {} of {} bytes ({})", path, written, bytes.size(),
             std::strerror(writeError));
    if (std::fclose(file) != 0) {
        // Logged only if the write itself was whole, so one failed dump gives one error line, not
        // two.
        if (whole) logf(kError, "gpu_vram", "closing {} failed: {}", path, std::strerror(errno));
        whole = false;
    }
    if (whole) logf(kInfo, "gpu_vram", "wrote raw {} ({}x{} u16)", path, gpu::kVramWidth, gpu::kVramHeight);
    return whole;
}

std::size_t readVramRow(Core& core, std::uint64_t position, std::span<std::uint16_t> out) {
    gpu::GpuDevice* gpu = deviceOf(core);
    if (gpu == nullptr) return 0;
    const std::span<const std::uint16_t> vram = gpu->vram();
    // Position 0x1000003FC means row 1, column 0x3FC = 1020. With 8 halfwords asked for, the loop
    // copies columns 1020 to 1023 and then 0 to 3 of the same row; a request longer than a row
    // repeats it.
    const auto x = static_cast<std::uint32_t>(position) % gpu::kVramWidth;
    const auto row = static_cast<std::uint32_t>(position >> 32) % gpu::kVramHeight;
    const std::uint16_t* line = vram.data() + std::size_t{row} * gpu::kVramWidth;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = line[(x + i) % gpu::kVramWidth];
    return out.size();
}

}  // namespace psx::debug
