/*
 * Keeps the latest presented pictures in the layers of one GPU texture array and writes them out
 * as a clip. capture blits a picture into layer next_ and stamps the time under the same index;
 * writeClip downloads the valid layers oldest first, turns the stamps into delays and passes both
 * to writeApngClip. The texture is made at the first enabled capture, so a ring that is not
 * enabled costs no GPU memory.
 */
#include "present/sink/present_clip_ring.hpp"

#include <SDL3/SDL_error.h>

#include <algorithm>
#include <span>

#include "host/pacing/monotonic_clock.hpp"
#include "host/window/device_renderer.hpp"
#include "present/sink/apng_writer.hpp"
#include "present/sink/present_layout.hpp"
#include "support/log.hpp"

namespace psx::present {

namespace {

// Each frame's delay in milliseconds: the time to the next stamp, at least 1 and at most 1000;
// 17 for the last one.
std::vector<std::uint16_t> clipDelays(std::span<const std::int64_t> stampsNs) {
    // Stamps 16.7 ms apart give 16, since the division drops the fraction; equal stamps give 1 and
    // a two-second pause gives 1000. The last frame has no successor and keeps the 17.
    std::vector<std::uint16_t> delays(stampsNs.size(), 17);
    for (std::size_t frame = 0; frame + 1 < stampsNs.size(); ++frame) {
        const std::int64_t ms = (stampsNs[frame + 1] - stampsNs[frame]) / 1'000'000;
        delays[frame] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(ms, 1, 1000));
    }
    return delays;
}

}  // namespace

// Only the addresses are kept, so the renderer and the clock must outlive the ring.
PresentClipRing::PresentClipRing(host::DeviceRenderer& renderer, host::MonotonicClock& clock, bool enabled)
    : renderer_(&renderer), clock_(&clock), enabled_(enabled) {}

// With the device already gone there is nothing left to release the texture from.
PresentClipRing::~PresentClipRing() {
    if (renderer_->device() != nullptr) renderer_->releaseTexture(clipTexture_);
}

std::uint32_t PresentClipRing::capture(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* image, std::int32_t width,
                                       std::int32_t height) {
    if (!enabled_) return 1;
    if (image == nullptr || commands == nullptr || width <= 0 || height < 1) return 0;
    if (clipTexture_ == nullptr) {
        // The renderer makes single-layer textures only; a refused array is tried again next time.
        SDL_GPUTextureCreateInfo info{};
        info.type = SDL_GPU_TEXTURETYPE_2D_ARRAY;
        info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
        // The blit draws into the layers, and SDL requires the colour target usage of a blit's
        // destination.
        info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
        info.width = kClipWidth;
        info.height = kClipHeight;
        info.layer_count_or_depth = kClipLayers;
        info.num_levels = 1;
        info.sample_count = SDL_GPU_SAMPLECOUNT_1;
        clipTexture_ = SDL_CreateGPUTexture(renderer_->device(), &info);
        if (clipTexture_ == nullptr) {
            vantor::log::logf(vantor::log::kError, "present_clip", "no {}-frame clip texture: {}", kClipLayers,
                              SDL_GetError());
            return 0;
        }
    }
    // A 1920x1080 picture fills the layer; a 640x480 one becomes 480x360 at x = 80.
    const FitRect fit = fitCentred(width, height, kClipWidth, kClipHeight);
    SDL_GPUBlitInfo blit{};
    blit.source.texture = image;
    blit.source.w = static_cast<std::uint32_t>(width);
    blit.source.h = static_cast<std::uint32_t>(height);
    blit.destination.texture = clipTexture_;
    blit.destination.layer_or_depth_plane = next_;
    blit.destination.x = static_cast<std::uint32_t>(fit.x);
    blit.destination.y = static_cast<std::uint32_t>(fit.y);
    blit.destination.w = static_cast<std::uint32_t>(fit.width);
    blit.destination.h = static_cast<std::uint32_t>(fit.height);
    // Clears the layer before the picture is drawn, so the bars beside it show no remains of the
    // picture recorded there 60 captures ago.
    blit.load_op = SDL_GPU_LOADOP_CLEAR;
    blit.clear_color = {0.0F, 0.0F, 0.0F, 0.0F};
    blit.filter = SDL_GPU_FILTER_LINEAR;
    SDL_BlitGPUTexture(commands, &blit);

    // The count from before this capture is returned, so the first successful one gives 0, just as
    // a failure does.
    const std::uint32_t before = count_;
    // Milliseconds become whole nanoseconds. The stamp is taken when the blit is recorded, and the
    // ring advances then too, so the caller still has to submit the command buffer for the layer
    // to be filled.
    stamps_[next_] = static_cast<std::int64_t>(clock_->nowMs() * 1'000'000.0);
    next_ = (next_ + 1) % kClipLayers;
    // Stops at 60; from then on each capture overwrites the oldest layer.
    count_ = std::min(count_ + 1, kClipLayers);
    return before;
}

// Blocks until the GPU has finished the download. The ring itself is not changed, so capturing can
// go on afterwards and the same frames can be written again.
bool PresentClipRing::writeClip(const std::string& path) {
    if (clipTexture_ == nullptr || count_ == 0) return false;
    SDL_GPUTransferBuffer* download =
        renderer_->createTransferBuffer(host::TransferUsage::Download, count_ * kClipFrameBytes);
    if (download == nullptr) return false;
    // Adding kClipLayers first keeps the unsigned subtraction from wrapping. With 3 captures next_
    // is 3 and the oldest layer is 0; with a full ring and next_ at 5 the oldest is 5.
    const std::uint32_t oldest = (next_ + kClipLayers - count_) % kClipLayers;
    bool written = false;
    SDL_GPUCommandBuffer* commands = renderer_->acquireCommandBuffer();
    std::vector<std::int64_t> stamps(count_);
    if (commands != nullptr) {
        SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
        for (std::uint32_t frame = 0; frame < count_; ++frame) {
            const std::uint32_t layer = (oldest + frame) % kClipLayers;
            // The stamps are put into the same oldest-first order as the frames, as clipDelays
            // subtracts neighbours.
            stamps[frame] = stamps_[layer];
            SDL_GPUTextureRegion region{};
            region.texture = clipTexture_;
            region.layer = layer;
            region.w = kClipWidth;
            region.h = kClipHeight;
            region.d = 1;
            SDL_GPUTextureTransferInfo slot{};
            slot.transfer_buffer = download;
            // Frames lie back to back without row padding, the layout writeApngClip expects; each
            // takes 921600 bytes, and 60 of them still fit a 32-bit offset.
            slot.offset = frame * kClipFrameBytes;
            slot.pixels_per_row = kClipWidth;
            slot.rows_per_layer = kClipHeight;
            SDL_DownloadFromGPUTexture(pass, &region, &slot);
        }
        SDL_EndGPUCopyPass(pass);
        // The buffer holds the pixels only once the copy has completed, so mapping waits for it.
        if (renderer_->submitAndWait(commands, "present clip")) {
            const auto* bytes =
                static_cast<const std::uint8_t*>(SDL_MapGPUTransferBuffer(renderer_->device(), download, false));
            if (bytes != nullptr) {
                // The clip is written from the mapped memory directly, so unmapping has to come
                // after this call.
                written = debug::writeApngClip(path, std::span(bytes, std::size_t{count_} * kClipFrameBytes),
                                               kClipWidth, kClipHeight, clipDelays(stamps));
                SDL_UnmapGPUTransferBuffer(renderer_->device(), download);
            }
        }
    }
    renderer_->releaseTransferBuffer(download);
    return written;
}

}  // namespace psx::present
