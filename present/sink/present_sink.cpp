/*
 * Builds each picture into one present image and hands it on at the end of the turn. A display
 * build tries the record path, falls back to uploading VRAM, then computes the layout, draws and
 * submits; a host-made image takes a shorter route to the same end. Both finish by setting a
 * pending flag, which finishing the turn consumes by showing the image or notifying the pane host.
 * Each display build also leaves behind its area, viewport and source choice, and the diagnostic,
 * the captures and the panel picture read these afterwards.
 */
#include "present/sink/present_sink.hpp"

#include <algorithm>
#include <cstddef>

#include "config/knobs.hpp"
#include "config/video_settings.hpp"
#include "gpu/gpu_device.hpp"
#include "host/window/device_renderer.hpp"
#include "machine/core.hpp"
#include "present/sink/sink_passes.hpp"
#include "present/sink/vram_capture.hpp"
#include "support/log.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace psx::present {

namespace {

using vantor::log::kDebug;
using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::logf;

constexpr host::TextureSize kVramSize{.width = 1024, .height = 512};
// 1,048,576 bytes, the whole of VRAM; every upload covers all of it, not just the displayed area.
constexpr std::uint32_t kVramBytes = 1024 * 512 * 2;  // one 16-bit word a texel

// The display shader's uniform block is the layout from the source x on.
constexpr std::size_t kDisplayBlockBytes = 64;
// Sixteen 32-bit fields of 4 bytes make the 64. A field added, removed or resized between the two
// members stops the build here instead of shifting what the shader reads.
static_assert(offsetof(PresentLayout, sourceScale) - offsetof(PresentLayout, sourceX) == kDisplayBlockBytes);

}  // namespace

// The renderer and the clock are kept as pointers, so both must outlive the sink; the destructor
// still calls the renderer.
PresentSink::PresentSink(SinkMachine machine, host::DeviceRenderer& renderer, host::MonotonicClock& clock)
    : machine_(std::move(machine)),
      renderer_(&renderer),
      clock_(&clock),
      composition_(renderer),
      clip_(renderer, clock, config::bug_report_clip()) {}

// Asked each time: the Game makes its sink before its machine has the GPU it presents.
gpu::GpuDevice* PresentSink::gpu() const {
    if (machine_.gpu != nullptr) return machine_.gpu;
    // The cast gives null when the core's GPU is of another type, and callers then treat the
    // machine as having no VRAM.
    return machine_.core != nullptr ? dynamic_cast<gpu::GpuDevice*>(machine_.core->gpu()) : nullptr;
}

PresentSink::~PresentSink() {
    if (renderer_->device() == nullptr) return;
    renderer_->releaseTexture(vramTexture_);
    renderer_->releaseTransferBuffer(vramUpload_);
    renderer_->releaseTexture(hostTexture_);
    renderer_->releaseTransferBuffer(hostUpload_);
    renderer_->releaseTexture(presentImage_);
    renderer_->releaseTexture(shotTexture_);
    renderer_->releaseTransferBuffer(shotDownload_);
}

std::vector<CanvasWindow> PresentSink::canvasWindows() const {
    std::vector<CanvasWindow> windows;
    for (const WideSectionState& section : composition_.sectionsForState()) windows.push_back(canvasWindowOf(section));
    return windows;
}

void PresentSink::restoreCanvases(std::vector<CanvasWindow> windows, std::vector<FrameRecord> records) {
    std::vector<WideSectionState> sections;
    for (const CanvasWindow& window : windows) sections.push_back(wideSectionOf(window));
    composition_.adoptState(std::move(sections), std::move(records));
}

bool PresentSink::devicePath() const { return machine_.core == nullptr || machine_.core->renderPath == 1; }

SDL_GPUTexture* PresentSink::compose(PresentRequest& request) {
    // The device path test comes first because it also covers a missing core, which the next
    // statement dereferences. A 24-bit display is left to the VRAM path as well.
    if (devicePath() || request.rgb24 || !machine_.records || !machine_.compositionInputs) return nullptr;
    // The request goes in by reference and may come back with another source area, width or fade,
    // so callers must read it only after this call.
    if (!composition_.compose(*machine_.core, machine_.records(), request, machine_.compositionInputs()))
        return nullptr;
    // Kept for a later shot of the record picture, which is written after the request is gone.
    fade_ = request.fade;
    return composition_.presentSource().texture;
}

void PresentSink::ensureDevice() {
    renderer_->bringUp();
    if (machine_.overlay != nullptr) machine_.overlay->bringUp(*renderer_, sinkSize());
}

void PresentSink::updateOverlay() {
    if (machine_.overlay != nullptr) machine_.overlay->update();
}

host::WindowSize PresentSink::sinkSize() {
    // With a pane side of 0 or less the renderer's size is used even in pane mode.
    if (paneMode_ && paneWidth_ > 0 && paneHeight_ > 0) return {.width = paneWidth_, .height = paneHeight_};
    return renderer_->sinkSize();
}

void PresentSink::enterPaneMode(std::int32_t width, std::int32_t height) {
    // Only the size is noted here; the present image is remade by the next build that draws.
    paneMode_ = true;
    paneWidth_ = width;
    paneHeight_ = height;
}

void PresentSink::leavePaneMode() {
    paneMode_ = false;
    paneWidth_ = 0;
    paneHeight_ = 0;
}

host::PanelPicture PresentSink::panelPicture() const {
    if (presentImage_ == nullptr) return {};
    // The handle travels as an integer and carries no ownership. A build at another size releases
    // this texture, so a panel must ask again after each build.
    return {.texture = reinterpret_cast<std::uintptr_t>(presentImage_),
            .width = static_cast<std::int32_t>(presentSize_.width),
            .height = static_cast<std::int32_t>(presentSize_.height),
            .viewportWidth = lastViewport_.width,
            .viewportHeight = lastViewport_.height};
}

void PresentSink::buildPresent(const host::DisplayGeometry& area, const host::PresentVertical& vertical) {
    // The build has to run before the other two: the diagnostic reads the presented width, and the
    // capture picks its source from what this build composed.
    build(area, vertical.fullHeight, vertical.offset);
    diagnose(area.width);
    capturePresentSequenceFrame();
}

void PresentSink::diagnose(std::int32_t displayWidth) {
    NativePictureFacts facts;
    if (machine_.video != nullptr) {
        facts.aspectSetting = machine_.video->aspect;
        facts.widescreenSetting = machine_.video->widescreen;
    }
    facts.cropUiLayers = machine_.cropUiLayers != nullptr && *machine_.cropUiLayers != 0;
    facts.titleProjection = machine_.core != nullptr && machine_.core->runtime != nullptr &&
                            machine_.core->runtime->widescreenProjection() != nullptr;
    gpu::GpuDevice* device = gpu();
    facts.nativeWidth = device != nullptr ? static_cast<std::int32_t>(device->displayInfo().width) : 0;
    // A composed picture may be wider than the display area, so its own width is reported;
    // otherwise the area's width stands.
    facts.displayWidth = recordComposed_ ? presentedWidth_ : displayWidth;
    diagnostic_.diagnose(facts);
}

void PresentSink::build(const host::DisplayGeometry& area, std::int32_t visibleHeight, std::int32_t verticalOffset) {
    if (!renderer_->live()) return;
    ensureDevice();
    lastDisplay_ = area;
    SDL_GPUCommandBuffer* commands = renderer_->acquireCommandBuffer();

    gpu::GpuDevice* device = gpu();
    const host::WindowSize sink = sinkSize();
    // The native width starts equal to the width and keeps the unwidened value if the record path
    // changes the width.
    PresentRequest request{.sinkWidth = sink.width,
                           .sinkHeight = sink.height,
                           .x = area.x,
                           .y = area.y,
                           .width = area.width,
                           .height = area.height,
                           .nativeWidth = area.width,
                           .rgb24 = device != nullptr && device->displayInfo().colour24,
                           .paneMode = paneMode_,
                           .visibleHeight = visibleHeight,
                           .verticalOffset = verticalOffset};
    // The record path presents the widened picture of the last projection update.
    SDL_GPUTexture* source = compose(request);
    // Later shots use this to choose between the record picture and VRAM.
    recordComposed_ = source != nullptr;
    presentedWidth_ = request.width;
    if (!recordComposed_) {
        ensureVramTexture();
        if (device != nullptr) {
            const std::span<const std::uint16_t> vram = device->vram();
            // Recorded in the same command buffer as the draw and ahead of it, so the draw samples
            // this build's VRAM.
            renderer_->uploadPixels(commands, vramUpload_,
                                    std::span(reinterpret_cast<const std::uint8_t*>(vram.data()), vram.size_bytes()),
                                    vramTexture_, kVramSize);
        }
        source = vramTexture_;
    }

    // Computed after composing, because the record path may have rewritten the request's source
    // area, scale and aspect.
    const PresentLayout layout = computeLayout(request);
    lastViewport_ = {layout.viewportX, layout.viewportY, layout.viewportWidth, layout.viewportHeight};
    logf(kDebug, "present", "sink {}x{} pane={} src_ires={} rgb24={} disp={},{},{},{} viewport={},{},{},{}", sink.width,
         sink.height, paneMode_ ? "yes" : "no", layout.sourceScale, layout.rgb24, layout.sourceX, layout.sourceY,
         layout.sourceWidth, layout.sourceHeight, layout.viewportX, layout.viewportY, layout.viewportWidth,
         layout.viewportHeight);
    if (layout.valid) drawVramDisplay(commands, layout, source);
    // Submitted even when the layout is invalid and nothing is drawn, since an acquired command
    // buffer must not be abandoned and may already hold the VRAM upload.
    renderer_->submit(commands, "present build");
    endBuild(layout.valid);
}

void PresentSink::ensureVramTexture() {
    if (vramTexture_ != nullptr) return;
    // The two 8-bit channels carry the bytes of each 16-bit word unconverted: on a little-endian
    // host 0x7C1F arrives as red 0x1F and green 0x7C.
    vramTexture_ = renderer_->createTexture(kVramSize, SDL_GPU_TEXTUREFORMAT_R8G8_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER);
    vramUpload_ = renderer_->createTransferBuffer(host::TransferUsage::Upload, kVramBytes);
}

void PresentSink::ensurePresentImage(host::TextureSize size) {
    // An empty size keeps the existing image, if there is one.
    if (size.width == 0 || size.height == 0) return;
    if (presentImage_ != nullptr && size == presentSize_) return;
    renderer_->releaseTexture(presentImage_);
    presentImage_ = renderer_->createTexture(size, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
                                             SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET);
    presentSize_ = size;
    logf(kInfo, "render", "present image {}x{}", size.width, size.height);
}

void PresentSink::ensureHostImage(host::TextureSize size) {
    if (hostTexture_ != nullptr && size == hostSize_) return;
    renderer_->releaseTexture(hostTexture_);
    renderer_->releaseTransferBuffer(hostUpload_);
    hostTexture_ = renderer_->createTexture(size, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, SDL_GPU_TEXTUREUSAGE_SAMPLER);
    hostUpload_ = renderer_->createTransferBuffer(host::TransferUsage::Upload, size.width * size.height * 4);
    hostSize_ = size;
}

void PresentSink::drawVramDisplay(SDL_GPUCommandBuffer* commands, const PresentLayout& layout, SDL_GPUTexture* source) {
    ensurePresentImage({static_cast<std::uint32_t>(layout.sinkWidth), static_cast<std::uint32_t>(layout.sinkHeight)});
    SDL_GPURenderPass* pass = beginCleared(commands, presentImage_, presentSize_.width, presentSize_.height);
    SDL_BindGPUGraphicsPipeline(pass, renderer_->displayPipeline());
    setViewport(pass, lastViewport_);
    // Slot 0 receives the 64 bytes starting at the source x, so the fields before it and the
    // source scale after it never reach the shader.
    SDL_PushGPUFragmentUniformData(commands, 0, &layout.sourceX, kDisplayBlockBytes);
    const SDL_GPUTextureSamplerBinding binding{.texture = source, .sampler = renderer_->nearestSampler()};
    SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
    // No vertex buffer is bound, so the vertex shader must derive the three corners from the
    // vertex index.
    SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
    SDL_EndGPURenderPass(pass);
    // Recorded after the pass has ended, because a copy cannot be recorded inside a render pass.
    keepClip(commands);
}

void PresentSink::presentHostImage(std::span<const std::uint8_t> rgba, host::TextureSize size, float fade) {
    if (!renderer_->live() || size.width == 0 || size.height == 0) return;
    // Widened before multiplying, so large sides do not wrap at 32 bits. A 320x240 image needs
    // 307,200 bytes; a longer span is accepted and its tail ignored.
    const std::size_t bytes = std::size_t{size.width} * size.height * 4;
    if (rgba.size() < bytes) {
        logf(kError, "present", "host image of {}x{} has {} of its {} bytes; not drawn", size.width, size.height,
             rgba.size(), bytes);
        return;
    }
    ensureDevice();
    ensureHostImage(size);
    SDL_GPUCommandBuffer* commands = renderer_->acquireCommandBuffer();
    renderer_->uploadPixels(commands, hostUpload_, rgba.first(bytes), hostTexture_, size);
    drawHostImage(commands, std::clamp(fade, 0.0F, 1.0F));
    renderer_->submit(commands, "host image build");
    endBuild(true);
}

void PresentSink::drawHostImage(SDL_GPUCommandBuffer* commands, float fade) {
    ensurePresentImage(textureSizeOf(sinkSize()));
    if (presentImage_ == nullptr) return;
    const HostImagePlacement placement =
        placeHostImage(static_cast<std::int32_t>(presentSize_.width), static_cast<std::int32_t>(presentSize_.height),
                       static_cast<std::int32_t>(hostSize_.width), static_cast<std::int32_t>(hostSize_.height),
                       paneMode_);
    SDL_GPURenderPass* pass = beginCleared(commands, presentImage_, presentSize_.width, presentSize_.height);
    setViewport(pass, placement.viewport);
    drawImage(commands, pass, renderer_->imagePipeline(), hostTexture_, renderer_->linearSampler(),
              {.fade = {fade, 0.0F, 0.0F, 0.0F}, .source = placement.source});
    SDL_EndGPURenderPass(pass);
    keepClip(commands);
    lastViewport_ = placement.viewport;
}

void PresentSink::keepClip(SDL_GPUCommandBuffer* commands) {
    // Clips hold window pictures only; panel builds are left out.
    if (paneMode_) return;
    clip_.capture(commands, presentImage_, static_cast<std::int32_t>(presentSize_.width),
                  static_cast<std::int32_t>(presentSize_.height));
}

void PresentSink::endBuild(bool drawn) {
    ++builds_;
    if (!paneMode_) {
        // An undrawn build also cancels a picture still waiting from an earlier one.
        presentPending_ = drawn;
        return;
    }
    // A pane host counts only when both callbacks are set. It gets the image at once here, and the
    // end of the turn is reported separately.
    presentPending_ = paneHost_.built && paneHost_.turnEnded;
    if (presentPending_)
        paneHost_.built(presentImage_, static_cast<std::int32_t>(presentSize_.width),
                        static_cast<std::int32_t>(presentSize_.height));
}

void PresentSink::finishTurn() {
    if (!presentPending_) return;
    // Cleared before showing, so a second call without a new build does nothing.
    presentPending_ = false;
    if (!paneMode_) {
        // Only a picture that reached a swapchain image is counted; a dropped one is not retried.
        if (show(renderer_->acquireCommandBuffer())) ++shownPictures_;
        return;
    }
    // Tested again because the host can be replaced between the build and the end of the turn.
    if (paneHost_.built && paneHost_.turnEnded) {
        ++shownPictures_;
        paneHost_.turnEnded();
    }
}

void PresentSink::capturePresentSequenceFrame() {
    sequence_.capture([this](const std::string& path) { return gpuShot(path); });
}

bool PresentSink::gpuShot(const std::string& path) {
    // The record picture never passes through VRAM, so it is written by the composition with the
    // fade saved when it was composed.
    if (recordComposed_) return composition_.writeRecordPicture(path, fade_);
    if (!dumpGpuFrame(path, lastDisplay_)) {
        logf(kError, "gpu_shot", "nothing captured for {}", path);
        return false;
    }
    logf(kInfo, "gpu_shot", "wrote {} ({}x{} @ {},{})", path, lastDisplay_.width, lastDisplay_.height, lastDisplay_.x,
         lastDisplay_.y);
    return true;
}

bool PresentSink::dumpGpuFrame(const std::string& path, const host::DisplayGeometry& area) {
    gpu::GpuDevice* device = gpu();
    // Reads VRAM directly, whatever path drew the last build.
    return device != nullptr && debug::writeVramPicture(*device, path, area, device->displayInfo().colour24);
}

}  // namespace psx::present
