#pragma once
// The renderer of a run with a window: the process's one SDL video subsystem, window and GPU
// device. Built with nothing up; bringUp creates the window and the device, the destructor
// releases them in the reverse order.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/host/window/renderer.hpp"

namespace psx::host {

class DeviceRenderer final : public Renderer {
public:
    DeviceRenderer() = default;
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

    bool live() const { return live_; }
    bool sinkFixed() const { return sinkFixed_; }
    SDL_GPUDevice* device() const { return device_; }
    WindowHolder& window() { return window_; }
    const OverlayRuntime* overlay() const { return overlay_.get(); }

private:
    bool live_ = true;
    bool faultLatched_ = false;
    std::uint8_t faultKind_ = 0;
    std::string faultText_;
    std::optional<std::string> windowTitle_;
    WindowSize sink_;
    bool sinkFixed_ = false;
    WindowHolder window_;
    SDL_GPUDevice* device_ = nullptr;
    std::unique_ptr<OverlayRuntime> overlay_;
};

}  // namespace psx::host
