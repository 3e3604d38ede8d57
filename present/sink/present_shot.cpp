// The present shot: the picture the window shows, drawn as for the window into a readback texture
// of the window's format and written as a picture file.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "app/host/window/device_renderer.hpp"
#include "present/sink/image_writer.hpp"
#include "present/sink/present_sink.hpp"
#include "support/log.hpp"

namespace psx::present {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;

bool blueFirst(SDL_GPUTextureFormat format) {
    return format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM || format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM_SRGB;
}

// Four bytes a pixel to RGB, with the share of pixels that are not black in the line that reports it.
bool writeShot(const std::string& path, const std::uint8_t* pixels, host::TextureSize size, bool bgra) {
    const std::size_t count = std::size_t{size.width} * size.height;
    std::vector<std::uint8_t> rgb(count * 3);
    std::size_t lit = 0;
    const std::size_t red = bgra ? 2 : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* texel = pixels + i * 4;
        rgb[i * 3] = texel[red];
        rgb[i * 3 + 1] = texel[1];
        rgb[i * 3 + 2] = texel[2 - red];
        if ((texel[0] | texel[1] | texel[2]) != 0) ++lit;
    }
    const double share = count != 0 ? static_cast<double>(lit) * 100.0 / static_cast<double>(count) : 0.0;
    if (!debug::writeImage(path, rgb, static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height))) {
        logf(kError, "present_shot", "nothing captured for {}; the picture was {:.2f}% non-black", path, share);
        return false;
    }
    logf(kInfo, "present_shot", "wrote {} ({}x{}) non-black {}/{} ({:.2f}%)", path, size.width, size.height, lit, count,
         share);
    return true;
}

}  // namespace

bool PresentSink::presentShot(const std::string& path) {
    if (!renderer_->live() || renderer_->device() == nullptr || presentImage_ == nullptr) {
        logf(kWarn, "present_shot", "no present image yet, nothing captured for {}", path);
        return false;
    }
    const host::WindowSize window = renderer_->sinkSize();
    const host::TextureSize size{.width = static_cast<std::uint32_t>(std::max(window.width, 1)),
                                 .height = static_cast<std::uint32_t>(std::max(window.height, 1))};
    if (shotTexture_ == nullptr || shotSize_ != size) {
        renderer_->releaseTexture(shotTexture_);
        renderer_->releaseTransferBuffer(shotDownload_);
        shotTexture_ = renderer_->createTexture(size, renderer_->swapchainFormat(), SDL_GPU_TEXTUREUSAGE_COLOR_TARGET);
        shotDownload_ = renderer_->createTransferBuffer(host::TransferUsage::Download, size.width * size.height * 4);
        shotSize_ = size;
        logf(kInfo, "render", "present shot readback {}x{}", size.width, size.height);
    }
    SDL_GPUCommandBuffer* commands = renderer_->acquireCommandBuffer();
    blitToSwapchain(commands, shotTexture_, size.width, size.height);
    if (!renderer_->submit(commands, "present shot")) return false;
    const host::MappedDownload mapped =
        renderer_->downloadTexture(shotTexture_, 0, 0, size.width, size.height, shotDownload_, "present shot");
    if (!mapped) {
        logf(kError, "present_shot", "the GPU refused the readback, nothing captured for {}", path);
        return false;
    }
    return writeShot(path, mapped.bytes(), size, blueFirst(renderer_->swapchainFormat()));
}

}  // namespace psx::present
