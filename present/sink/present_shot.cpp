// The present shot: the picture the window shows, drawn as for the window into a readback texture
// of the window's format and written as a picture file.

#include <algorithm>

#include "host/window/device_renderer.hpp"
#include "present/sink/present_sink.hpp"
#include "present/sink/shot_writer.hpp"
#include "support/log.hpp"

namespace psx::present {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;

// The writer has to know whether blue or red comes first in each pixel, which depends on the
// swapchain's format.
bool blueFirst(SDL_GPUTextureFormat format) {
    return format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM || format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM_SRGB;
}

}  // namespace

bool PresentSink::presentShot(const std::string& path) {
    if (!renderer_->live() || renderer_->device() == nullptr || presentImage_ == nullptr) {
        logf(kWarn, "present_shot", "no present image yet, nothing captured for {}", path);
        return false;
    }
    // The renderer's own size is used, not the sink's, so pane mode does not change the size of a
    // shot.
    const host::WindowSize window = renderer_->sinkSize();
    // A window side of 0 becomes 1, since a texture cannot have an empty side.
    const host::TextureSize size{.width = static_cast<std::uint32_t>(std::max(window.width, 1)),
                                 .height = static_cast<std::uint32_t>(std::max(window.height, 1))};
    if (shotTexture_ == nullptr || shotSize_ != size) {
        renderer_->releaseTexture(shotTexture_);
        renderer_->releaseTransferBuffer(shotDownload_);
        shotTexture_ = renderer_->createTexture(size, renderer_->swapchainFormat(), SDL_GPU_TEXTUREUSAGE_COLOR_TARGET);
        // Four bytes a pixel: a 640x480 window needs 1,228,800 bytes.
        shotDownload_ = renderer_->createTransferBuffer(host::TransferUsage::Download, size.width * size.height * 4);
        shotSize_ = size;
        logf(kInfo, "render", "present shot readback {}x{}", size.width, size.height);
    }
    SDL_GPUCommandBuffer* commands = renderer_->acquireCommandBuffer();
    // The same pass that draws the window, so the shot has the same letterbox and overlay. It uses
    // the swapchain pipeline, which is why the target is created in the swapchain's format.
    blitToSwapchain(commands, shotTexture_, size.width, size.height);
    // The drawing has to be submitted before the download, which takes no command buffer of its
    // own and reads the finished texture.
    if (!renderer_->submit(commands, "present shot")) return false;
    const host::MappedDownload mapped =
        renderer_->downloadTexture(shotTexture_, 0, 0, size.width, size.height, shotDownload_, "present shot");
    if (!mapped) {
        logf(kError, "present_shot", "the GPU refused the readback, nothing captured for {}", path);
        return false;
    }
    return debug::writeShot("present_shot", path, mapped.bytes(), size, blueFirst(renderer_->swapchainFormat()));
}

}  // namespace psx::present
