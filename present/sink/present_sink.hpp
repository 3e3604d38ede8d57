#pragma once
// What one machine shows, made into a picture in the window. Every picture is first drawn into
// the present image (RGBA8, the sink size): the machine's display (the record path's picture, or
// the software GPU's VRAM uploaded as it stands), a host-made image, or the selector's panes. At
// the end of the turn of presentation the present image is letterboxed into the swapchain image;
// a selector panel's sink hands it to its pane host instead. Main thread only.

#include <SDL3/SDL_gpu.h>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "host/pacing/pane_plan.hpp"
#include "host/pacing/present_sink_face.hpp"
#include "host/window/gpu_resources.hpp"
#include "host/window/sink_overlay.hpp"
#include "host/window/window_holder.hpp"
#include "present/presenter/presented_records.hpp"
#include "present/render/record_composition.hpp"
#include "present/sink/canvas_state.hpp"
#include "present/sink/native_picture_diagnostic.hpp"
#include "present/sink/present_clip_ring.hpp"
#include "present/sink/present_layout.hpp"
#include "present/sink/present_request.hpp"
#include "present/sink/present_sequence.hpp"
#include "present/sink/swapchain_accounting.hpp"

namespace psx {
class Core;
}
namespace psx::config {
struct VideoSettings;
}
namespace psx::gpu {
class GpuDevice;
}
namespace psx::host {
class CadenceStats;
class DeviceRenderer;
class HostInput;
class MonotonicClock;
}  // namespace psx::host

namespace psx::present {

// What the sink reads of its machine; absent parts read as nothing (no VRAM, the device path,
// aspect 0, no events to pump, no statistics, no overlay). The record path draws when the machine's render
// path is "record", the frame presenter has set the records to show and the machine gives the
// composition's inputs.
struct SinkMachine {
    Core* core = nullptr;
    gpu::GpuDevice* gpu = nullptr;  // the core's when not given
    std::function<PresentedRecords()> records;
    std::function<CompositionInputs()> compositionInputs;
    const config::VideoSettings* video = nullptr;
    const std::uint8_t* cropUiLayers = nullptr;
    host::HostInput* input = nullptr;
    host::CadenceStats* cadence = nullptr;
    // Brought up with the device, updated before each picture, drawn over it in the window.
    host::SinkOverlay* overlay = nullptr;
};

class PresentSink final : public host::PresentSinkFace, public CanvasState {
public:
    PresentSink(SinkMachine machine, host::DeviceRenderer& renderer, host::MonotonicClock& clock);
    ~PresentSink() override;
    PresentSink(const PresentSink&) = delete;
    PresentSink& operator=(const PresentSink&) = delete;

    // The present clock's calls. The build is followed by the native picture diagnostic and the
    // present sequence's capture; the shown present has no capture of its own here.
    void updateOverlay() override;
    void buildPresent(const host::DisplayGeometry& area, const host::PresentVertical& vertical) override;
    void finishTurn() override;
    void showIfLive() override;
    void onPresent() override {}
    bool dumpGpuFrame(const std::string& path, const host::DisplayGeometry& area) override;
    std::uint64_t presentedPictures() const override { return shownPictures_; }

    // The record path's state hooks reach the composition: its wide sections are the canvases.
    RecordComposition& composition() { return composition_; }
    std::vector<CanvasWindow> canvasWindows() const override;
    void restoreCanvases(std::vector<CanvasWindow> windows, std::vector<FrameRecord> records) override;

    // The display's picture for the rectangle, with the visible height and its offset.
    void build(const host::DisplayGeometry& area, std::int32_t visibleHeight, std::int32_t verticalOffset);
    // A host-made RGBA image, its brightness scaled by the fade (0..1).
    void presentHostImage(std::span<const std::uint8_t> rgba, host::TextureSize size, float fade);
    void drawPanes(std::span<const host::PaneRecord> panes) override;

    void enterPaneMode(std::int32_t width, std::int32_t height) override;
    void leavePaneMode() override;
    void setPaneHost(host::PaneHost host) override { paneHost_ = std::move(host); }
    host::PanelPicture panelPicture() const override;

    void armPresentSequence(std::int32_t count, std::string directory) override {
        sequence_.arm(count, std::move(directory));
    }
    void capturePresentSequenceFrame();
    // The last record picture when this build composed one, else the displayed VRAM area.
    bool gpuShot(const std::string& path) override;
    bool writeClip(const std::string& path) { return clip_.writeClip(path); }
    // The picture the window shows, read back at the window's size; false, with a line on
    // "present_shot", when there is none yet or it could not be read or written.
    bool presentShot(const std::string& path) override;

    // The sink size: the pane size in pane mode when both sides are positive, else the renderer's.
    host::WindowSize sinkSize() override;
    SDL_GPUTexture* presentImage() const { return presentImage_; }
    // Made by the first build that draws the machine's VRAM as it stands; none before.
    SDL_GPUTexture* vramTexture() const { return vramTexture_; }
    host::TextureSize presentImageSize() const { return presentSize_; }
    const FitRect& lastViewport() const { return lastViewport_; }
    bool presentPending() const { return presentPending_; }
    std::uint64_t builds() const { return builds_; }
    const SwapchainAccounting& swapchain() const { return swapchain_; }

    // The window's swapchain image for the command buffer, without waiting; null when there is
    // none. Tests hand in their own target.
    using SwapchainAcquire =
        std::function<SDL_GPUTexture*(SDL_GPUCommandBuffer* commands, std::uint32_t& width, std::uint32_t& height)>;
    void setSwapchainAcquire(SwapchainAcquire acquire) { acquire_ = std::move(acquire); }

private:
    void ensureDevice();
    void ensureVramTexture();
    void ensurePresentImage(host::TextureSize size);
    void ensureHostImage(host::TextureSize size);
    void drawVramDisplay(SDL_GPUCommandBuffer* commands, const PresentLayout& layout, SDL_GPUTexture* source);
    void drawHostImage(SDL_GPUCommandBuffer* commands, float fade);
    void endBuild(bool drawn);
    void keepClip(SDL_GPUCommandBuffer* commands);
    // True when the picture reached a swapchain image; without one it is dropped.
    bool show(SDL_GPUCommandBuffer* commands);
    void blitToSwapchain(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* image, std::uint32_t width,
                         std::uint32_t height);
    SDL_GPUTexture* acquireSwapchain(SDL_GPUCommandBuffer* commands, std::uint32_t& width, std::uint32_t& height);
    void diagnose(std::int32_t displayWidth);
    bool devicePath() const;
    // The given GPU, else the core's as it stands.
    gpu::GpuDevice* gpu() const;
    // Step 7 of a build: the record path's picture for the request, or null.
    SDL_GPUTexture* compose(PresentRequest& request);

    SinkMachine machine_;
    host::DeviceRenderer* renderer_;
    host::MonotonicClock* clock_;
    SDL_GPUTexture* vramTexture_ = nullptr;
    SDL_GPUTransferBuffer* vramUpload_ = nullptr;
    SDL_GPUTexture* hostTexture_ = nullptr;
    SDL_GPUTransferBuffer* hostUpload_ = nullptr;
    host::TextureSize hostSize_;
    SDL_GPUTexture* presentImage_ = nullptr;
    host::TextureSize presentSize_;
    SDL_GPUTexture* shotTexture_ = nullptr;
    SDL_GPUTransferBuffer* shotDownload_ = nullptr;
    host::TextureSize shotSize_;
    FitRect lastViewport_;
    SwapchainAccounting swapchain_;
    SwapchainAcquire acquire_;
    bool paneMode_ = false;
    std::int32_t paneWidth_ = 0;
    std::int32_t paneHeight_ = 0;
    host::PaneHost paneHost_;
    bool presentPending_ = false;
    std::uint64_t shownPictures_ = 0;
    std::uint64_t builds_ = 0;
    RecordComposition composition_;
    bool recordComposed_ = false;
    std::int32_t presentedWidth_ = 0;  // the composed picture's columns
    std::array<std::int32_t, 4> fade_{};
    host::DisplayGeometry lastDisplay_{.x = 0, .y = 0, .width = 320, .height = 240};
    PresentClipRing clip_;
    PresentSequence sequence_;
    NativePictureDiagnostic diagnostic_;
};

}  // namespace psx::present
