#pragma once
// The renderer as the sessions see it, and the window-side operations that every renderer with
// a device shares: creating the one window, following its display's refresh period, claiming it
// for the GPU device with the best present mode, switching fullscreen, the modal error box,
// SPIR-V shaders.

#include <cstdint>
#include <string_view>

#include "host/window/window_holder.hpp"

struct SDL_GPUDevice;
struct SDL_GPUShader;
union SDL_Event;

namespace psx::host {

class DeviceRenderer;

// The present sink's size when neither a window nor TANDREL_PRESENT_SINK gives one.
inline constexpr WindowSize kDefaultSinkSize{.width = 960, .height = 720};

class Renderer {
public:
    virtual ~Renderer() = default;
    // A fault of the host GPU device ends every session with result 6.
    virtual bool faultLatched() const = 0;
    virtual void setWindowTitle(std::string_view title) = 0;
    // Shown before the process ends because of a latched fault.
    virtual void showFatalMessage() = 0;
    // The window is shown to the player, so physical controllers count; never without a window.
    virtual bool windowShown() const { return false; }
    // The present sink has shown a picture: a window follows the fullscreen knob.
    virtual void pictureShown() {}
    // The present sink's size in host pixels; a renderer that draws nowhere has the default.
    virtual WindowSize sinkSize() { return kDefaultSinkSize; }
    // The renderer that holds the GPU device and makes every GPU object; none for a renderer
    // that draws nowhere, whose sessions count their pictures without drawing them.
    virtual DeviceRenderer* gpuRenderer() { return nullptr; }

    // Failures to create the window or to install its display watch end the process with 2.
    static void createWindow(WindowHolder& holder, bool shown, std::string_view title, WindowSize size,
                             bool explicitSize);
    // Installed by createWindow; lets every event through.
    static bool onDisplayEvent(const SDL_Event& event, WindowHolder& holder);
    static WindowSize windowPixelSize(const WindowHolder& holder);
    // A window the device cannot claim ends the process with 2.
    static void claimWindow(WindowHolder& holder, SDL_GPUDevice* device);
    // Follows the fullscreen knob; a refused switch waits for the knob to change again.
    static void applyFullscreen(WindowHolder& holder);
    static void showErrorBox(const WindowHolder& holder, std::string_view title, std::string_view message);
    static void releaseWindow(WindowHolder& holder, SDL_GPUDevice* device);
    static void destroyWindow(WindowHolder& holder);
    // A shader the device refuses ends the process with 2.
    static SDL_GPUShader* createShader(SDL_GPUDevice* device, const ShaderRecord& record, ShaderStage stage);
};

}  // namespace psx::host
