#pragma once
// The renderer of a run with a window: the process's one SDL video subsystem, window and GPU
// device, the few GPU objects every presenter shares, and the operations through which every
// GPU object of the program is made, submitted and released. Built with nothing up; bringUp
// creates everything, release (and the destructor) frees it in the reverse order. Failures to
// create a GPU object end the process with 2; failures to submit latch a GPU fault.

#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "host/window/gpu_resources.hpp"
#include "host/window/gpu_submission.hpp"
#include "host/window/renderer.hpp"

namespace psx::host {

class DeviceRenderer final : public Renderer {
public:
    DeviceRenderer();
    ~DeviceRenderer() override;
    DeviceRenderer(const DeviceRenderer&) = delete;
    DeviceRenderer& operator=(const DeviceRenderer&) = delete;

    bool faultLatched() const override { return faultLatched_; }
    void setWindowTitle(std::string_view title) override { windowTitle_ = std::string(title); }
    void showFatalMessage() override;
    bool windowShown() const override;
    void pictureShown() override { applyFullscreen(window_); }
    DeviceRenderer* gpuRenderer() override { return this; }

    // Does nothing once the device exists; every failure ends the process with 2.
    void bringUp();
    void release();
    // The window's pixel size once there is a window; before, the size the present sink asks
    // for, read once.
    WindowSize sinkSize() override;
    // The first fault wins; drawing stops for the rest of the process.
    void latchFault(std::uint8_t kind, std::string_view where, std::string_view detail);

    // Both shaders are released once the pipeline exists. No write mask writes every channel;
    // no depth target draws without one; no vertex input reads no vertex buffers.
    SDL_GPUGraphicsPipeline* createPipeline(const ShaderRecord& vertex, const ShaderRecord& fragment,
                                            SDL_GPUTextureFormat colour, const SDL_GPUColorTargetBlendState* blend,
                                            const SDL_GPUColorComponentFlags* writeMask,
                                            const DepthStencilTarget* depth,
                                            const SDL_GPUVertexInputState* vertexInput = nullptr);
    // 2D, one layer, one mip level, one sample.
    SDL_GPUTexture* createTexture(TextureSize size, SDL_GPUTextureFormat format, SDL_GPUTextureUsageFlags usage);
    // An RGBA8 sampler texture holding the bytes, uploaded and submitted as "texture upload".
    SDL_GPUTexture* createTextureWithPixels(TextureSize size, std::span<const std::uint8_t> rgba);
    SDL_GPUTransferBuffer* createTransferBuffer(TransferUsage usage, std::uint32_t bytes);
    // A refusal logs "{what} failed: {SDL's text}" and ends the process with 2.
    SDL_GPUBuffer* createBuffer(SDL_GPUBufferUsageFlags usage, std::uint32_t bytes, std::string_view what);
    SDL_GPUCommandBuffer* acquireCommandBuffer();
    // Copies the bytes into the upload buffer (cycled when in use) and records one copy pass that
    // uploads them into the texture's top-left region of the given size.
    void uploadPixels(SDL_GPUCommandBuffer* commands, SDL_GPUTransferBuffer* upload, std::span<const std::uint8_t> bytes,
                      SDL_GPUTexture* texture, TextureSize size);
    // Downloads the region into the caller's buffer and waits for it under the label; empty when
    // the submission failed (the fault is latched then).
    MappedDownload downloadTexture(SDL_GPUTexture* texture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                   std::uint32_t height, SDL_GPUTransferBuffer* download, std::string_view label);
    // Each releases what the slot holds, if anything, and clears the slot.
    void releasePipeline(SDL_GPUGraphicsPipeline*& slot);
    void releaseTexture(SDL_GPUTexture*& slot);
    void releaseTransferBuffer(SDL_GPUTransferBuffer*& slot);
    void releaseBuffer(SDL_GPUBuffer*& slot);
    // False, with the fault latched and the marker written under the label, when SDL refuses;
    // a null command buffer is only false.
    bool submit(SDL_GPUCommandBuffer* commands, std::string_view label);
    // submit, then waits for the fence at most kFenceBudgetMs of the submission's clock.
    bool submitAndWait(SDL_GPUCommandBuffer* commands, std::string_view label);
    // How submissions reach SDL and time; SDL's own unless a test replaces it.
    void setSubmission(GpuSubmission submission) { submission_ = std::move(submission); }
    const GpuSubmission& submission() const { return submission_; }

    SDL_GPUSampler* nearestSampler() const { return nearestSampler_; }
    SDL_GPUSampler* linearSampler() const { return linearSampler_; }
    // The displayed VRAM area to RGBA8.
    SDL_GPUGraphicsPipeline* displayPipeline() const { return displayPipeline_; }
    // An image, faded, to RGBA8.
    SDL_GPUGraphicsPipeline* imagePipeline() const { return imagePipeline_; }
    // An image, faded, to the swapchain's format.
    SDL_GPUGraphicsPipeline* swapchainPipeline() const { return swapchainPipeline_; }
    // A tinted parallelogram between two seams, blended over RGBA8.
    SDL_GPUGraphicsPipeline* panePipeline() const { return panePipeline_; }
    // One RGBA8 texel, FF FF FF FF.
    SDL_GPUTexture* whiteTexture() const { return whiteTexture_; }
    SDL_GPUTextureFormat swapchainFormat() const {
        return static_cast<SDL_GPUTextureFormat>(window_.swapchainFormat);
    }

    bool live() const { return live_; }
    bool sinkFixed() const { return sinkFixed_; }
    SDL_GPUDevice* device() const { return device_; }
    WindowHolder& window() { return window_; }
    // The overlay's runtime, not owned: the shell makes it once the device is up, sets it here and
    // shuts it down before the device is released; none before.
    OverlayRuntime* overlay() const { return overlay_; }
    void setOverlay(OverlayRuntime* overlay) { overlay_ = overlay; }

private:
    bool failSubmission(std::string_view label, std::string_view detail);
    void createSharedObjects();
    void releaseSharedObjects();

    bool live_ = true;
    bool faultLatched_ = false;
    std::uint8_t faultKind_ = 0;
    std::string faultText_;
    std::optional<std::string> windowTitle_;
    WindowSize sink_;
    bool sinkFixed_ = false;
    WindowHolder window_;
    SDL_GPUDevice* device_ = nullptr;
    SDL_GPUSampler* nearestSampler_ = nullptr;
    SDL_GPUSampler* linearSampler_ = nullptr;
    SDL_GPUGraphicsPipeline* displayPipeline_ = nullptr;
    SDL_GPUGraphicsPipeline* imagePipeline_ = nullptr;
    SDL_GPUGraphicsPipeline* swapchainPipeline_ = nullptr;
    SDL_GPUGraphicsPipeline* panePipeline_ = nullptr;
    SDL_GPUTexture* whiteTexture_ = nullptr;
    OverlayRuntime* overlay_ = nullptr;
    GpuSubmission submission_;
};

}  // namespace psx::host
