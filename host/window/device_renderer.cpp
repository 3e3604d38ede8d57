/*
 * Brings up and tears down SDL video, the window and the GPU device, and keeps the renderer's
 * fault state. In bringUp the sink size comes first because it sets the window's size, and the
 * window and device must both exist before one is claimed for the other. latchFault clears live_,
 * which also makes windowShown answer false, and stores the kind and text that showFatalMessage
 * later puts in the box.
 */
#include "host/window/device_renderer.hpp"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <format>

#include "config/debug_knobs.hpp"
#include "config/knobs.hpp"
#include "config/number_text.hpp"
#include "host/window/fault_marker.hpp"
#include "host/window/sdl_failure.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;

constexpr std::uint32_t kLargestSinkSide = 16384;

struct FaultTexts {
    const char* name;
    const char* message;
};

// The name opens the text latchFault logs and the message heads the error box; an unlisted kind
// yields question marks instead of failing.
FaultTexts fault_texts(std::uint8_t kind) {
    switch (kind) {
        case 0:
            return {"GPU fault", "The graphics device failed and the game cannot draw any more, so it will close."};
        case 1:
            return {"draw-list cycle",
                    "The game asked to draw a list that never ends, which hangs a PlayStation, so it will close."};
        default: return {"?", "?"};
    }
}

bool sink_side_fits(std::uint32_t side) { return side >= 1 && side <= kLargestSinkSide; }

}  // namespace

DeviceRenderer::DeviceRenderer() : submission_(sdl_gpu_submission()) {}

DeviceRenderer::~DeviceRenderer() { release(); }

bool DeviceRenderer::windowShown() const { return live_ && config::show_window(); }

void DeviceRenderer::bringUp() {
    if (device_ != nullptr) return;
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        logf(kError, "render", "SDL_Init(VIDEO) failed: {}", SDL_GetError());
        std::exit(2);
    }
    // sinkSize may set sinkFixed_, so it has to run before createWindow is given that flag.
    const WindowSize size = sinkSize();
    createWindow(window_, windowShown(), windowTitle_ ? *windowTitle_ : "tandrel (untitled game)", size, sinkFixed_);
    // Logged before the device is created, so the warning is out even when that creation ends the
    // process.
    reportEarlierFault();
    // SPIR-V is what the shaders are compiled to, so the device is a Vulkan one.
    device_ = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, config::gpu_debug(), nullptr);
    if (device_ == nullptr) exit_on_sdl_failure("SDL_CreateGPUDevice");
    const char* driver = SDL_GetGPUDeviceDriver(device_);
    logf(kInfo, "render", "SDL_GPU device up (driver: {})", driver != nullptr ? driver : "(null)");
    claimWindow(window_, device_);
    createSharedObjects();
    logf(kInfo, "render", "renderer up");
}

void DeviceRenderer::release() {
    // The overlay is not owned, so its pointer is just dropped, even when there is no device.
    overlay_ = nullptr;
    // A second call, such as the destructor's after an explicit release, stops here.
    if (device_ == nullptr) return;
    // Submitted work may still use the objects freed below.
    SDL_WaitForGPUIdle(device_);
    releaseSharedObjects();
    releaseWindow(window_, device_);
    SDL_DestroyGPUDevice(device_);
    device_ = nullptr;
    destroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    logf(kInfo, "render", "device and window released");
}

WindowSize DeviceRenderer::sinkSize() {
    if (window_.window != nullptr) return windowPixelSize(window_);
    // A non-zero width marks the setting as already read.
    if (sink_.width != 0) return sink_;
    sink_ = kDefaultSinkSize;
    const std::string text = config::present_sink_text();
    const auto pair = parse_u32_pair(text, 'x', 10);
    // "640x480" gives 640 by 480 and fixes the sink; a side of 0 or 16385 fails the range test, so
    // the default stays and a warning follows.
    if (pair && sink_side_fits(pair->first) && sink_side_fits(pair->second)) {
        sink_ = {.width = static_cast<std::int32_t>(pair->first), .height = static_cast<std::int32_t>(pair->second)};
        sinkFixed_ = true;
    } else if (!text.empty()) {
        logf(kWarn, "render", "TANDREL_PRESENT_SINK=\"{}\" is not WxH, using {}x{}", text, kDefaultSinkSize.width,
             kDefaultSinkSize.height);
    }
    return sink_;
}

void DeviceRenderer::latchFault(std::uint8_t kind, std::string_view where, std::string_view detail) {
    if (faultLatched_) return;
    faultLatched_ = true;
    faultKind_ = kind;
    faultText_ = std::format("{} at {}: {}", fault_texts(kind).name, where, detail);
    live_ = false;
    logf(kError, "render",
         "{}; the renderer is latched off for the rest of this process and no later capture is a picture of the game",
         faultText_);
}

void DeviceRenderer::showFatalMessage() {
    // Relies on an earlier latchFault for the kind and the second line of the text.
    const std::string text = std::format("{}\n{}", fault_texts(faultKind_).message, faultText_);
    showErrorBox(window_, windowTitle_ ? *windowTitle_ : "tandrel", text);
}

}  // namespace psx::host
