/*
 * Carries a window through its life beside a GPU device. createWindow makes it and registers an
 * event watch; claimWindow then attaches it to the device, picks the present mode and records the
 * swapchain format; releaseWindow has to come before destroyWindow. The state sits in the caller's
 * WindowHolder, whose address the watch keeps, so the holder must stay in place until
 * destroyWindow. A failed creation, watch, claim or shader ends the process with status 2, while a
 * refused present mode, fullscreen switch or error box only logs a warning.
 */
#include <SDL3/SDL.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "config/knobs.hpp"
#include "host/window/present_mode.hpp"
#include "host/window/renderer.hpp"
#include "host/window/sdl_failure.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;

void update_refresh_period(WindowHolder& holder) {
    // A null mode counts as rate 0, which refresh_period_ms turns into a period of 0.
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(holder.window));
    holder.refreshPeriodMs = refresh_period_ms(mode != nullptr ? mode->refresh_rate : 0.0f);
}

// Adapts SDL's callback to onDisplayEvent. Removing the watch takes the same function and the same
// holder pointer that were registered.
bool SDLCALL display_watch(void* holder, SDL_Event* event) {
    return Renderer::onDisplayEvent(*event, *static_cast<WindowHolder*>(holder));
}

const char* on_off(bool on) { return on ? "on" : "off"; }

}  // namespace

// 60 Hz gives 1000 / 60, about 16.67 ms. Testing for a rate above 0 also keeps the division away
// from zero.
double refresh_period_ms(float refreshRate) { return refreshRate > 0.0f ? 1000.0 / refreshRate : 0.0; }

void Renderer::createWindow(WindowHolder& holder, bool shown, std::string_view title, WindowSize size,
                            bool explicitSize) {
    const SDL_PropertiesID properties = SDL_CreateProperties();
    // An explicit sink size is the window's size in pixels, whatever the display's scale.
    SDL_WindowFlags flags = explicitSize ? 0 : SDL_WINDOW_HIGH_PIXEL_DENSITY;
    const char* visibility = "shown";
    if (shown) {
        // Recorded at creation, so that applyFullscreen asks for a switch only once the knob
        // differs from the state the window started in.
        holder.fullscreenApplied = config::fullscreen();
        flags |= SDL_WINDOW_RESIZABLE;
        if (holder.fullscreenApplied) flags |= SDL_WINDOW_FULLSCREEN;
    } else {
        // Controllers keep reporting to a window that never has the focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver != nullptr && std::string_view(driver) == "wayland") {
            // Wayland has no hidden windows; a surface without a role is never mapped.
            SDL_SetBooleanProperty(properties, SDL_PROP_WINDOW_CREATE_WAYLAND_SURFACE_ROLE_CUSTOM_BOOLEAN, true);
            visibility = "roleless, never mapped";
        } else {
            flags |= SDL_WINDOW_HIDDEN;
            visibility = "hidden";
        }
    }
    // A string_view need not end in a null character, which SDL's C string requires, hence the
    // copy.
    const std::string titleText(title);
    SDL_SetStringProperty(properties, SDL_PROP_WINDOW_CREATE_TITLE_STRING, titleText.c_str());
    SDL_SetNumberProperty(properties, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, size.width);
    SDL_SetNumberProperty(properties, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, size.height);
    SDL_SetNumberProperty(properties, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, static_cast<Sint64>(flags));
    holder.shown = shown;
    holder.window = SDL_CreateWindowWithProperties(properties);
    SDL_DestroyProperties(properties);
    if (holder.window == nullptr) exit_on_sdl_failure("SDL_CreateWindow");

    // The first reading is taken here because the watch added next reports only later changes.
    update_refresh_period(holder);
    if (!SDL_AddEventWatch(display_watch, &holder)) exit_on_sdl_failure("SDL_AddEventWatch");
    const WindowSize pixels = windowPixelSize(holder);
    const char* driver = SDL_GetCurrentVideoDriver();
    logf(kInfo, "render", "window {}x{} pixels {} (video driver {})", pixels.width, pixels.height, visibility,
         driver != nullptr ? driver : "(none)");
}

bool Renderer::onDisplayEvent(const SDL_Event& event, WindowHolder& holder) {
    // Moves of other windows are ignored. A mode change on any display leads to a new reading,
    // which simply gives the same period again if this window's display kept its mode.
    const bool thisWindowMoved = event.type == SDL_EVENT_WINDOW_DISPLAY_CHANGED && holder.window != nullptr &&
                                 event.window.windowID == SDL_GetWindowID(holder.window);
    if (thisWindowMoved || event.type == SDL_EVENT_DISPLAY_CURRENT_MODE_CHANGED) update_refresh_period(holder);
    return true;
}

WindowSize Renderer::windowPixelSize(const WindowHolder& holder) {
    WindowSize size;
    SDL_GetWindowSizeInPixels(holder.window, &size.width, &size.height);
    return size;
}

void Renderer::claimWindow(WindowHolder& holder, SDL_GPUDevice* device) {
    // The claim comes first because the present-mode and swapchain calls below need a window the
    // device has already claimed.
    if (!SDL_ClaimWindowForGPUDevice(device, holder.window)) exit_on_sdl_failure("SDL_ClaimWindowForGPUDevice");
    const bool mailbox = SDL_WindowSupportsGPUPresentMode(device, holder.window, SDL_GPU_PRESENTMODE_MAILBOX);
    // IMMEDIATE is queried only without MAILBOX, since choose_present_mode would ignore the answer
    // otherwise.
    const bool immediate =
        !mailbox && SDL_WindowSupportsGPUPresentMode(device, holder.window, SDL_GPU_PRESENTMODE_IMMEDIATE);
    const SDL_GPUPresentMode mode = choose_present_mode(mailbox, immediate);
    SDL_GPUPresentMode inForce = mode;
    if (!SDL_SetGPUSwapchainParameters(device, holder.window, SDL_GPU_SWAPCHAINCOMPOSITION_SDR, mode)) {
        logf(kWarn, "render", "SDL_SetGPUSwapchainParameters({}) failed: {}", present_mode_name(mode), SDL_GetError());
        inForce = SDL_GPU_PRESENTMODE_VSYNC;  // the swapchain keeps its default
    }
    logf(kInfo, "render", "swapchain present mode: {}{}", present_mode_name(inForce), present_mode_note(inForce));
    // Read after the parameters are set, because the composition can affect the texture format.
    holder.swapchainFormat = static_cast<std::uint32_t>(SDL_GetGPUSwapchainTextureFormat(device, holder.window));
}

void Renderer::applyFullscreen(WindowHolder& holder) {
    const bool wanted = config::fullscreen();
    // A window that is not shown never follows the knob, and its fullscreenApplied stays as it
    // was.
    if (!holder.shown || wanted == holder.fullscreenApplied) return;
    // Stored first, so that a refused switch is not asked again until the knob changes.
    holder.fullscreenApplied = wanted;
    if (SDL_SetWindowFullscreen(holder.window, wanted))
        logf(kInfo, "render", "fullscreen {}", on_off(wanted));
    else
        logf(kWarn, "render", "fullscreen {} refused: {}", on_off(wanted), SDL_GetError());
}

void Renderer::showErrorBox(const WindowHolder& holder, std::string_view title, std::string_view message) {
    // Only the logged copy loses its line breaks; the box below gets the message unchanged.
    std::string oneLine(message);
    std::ranges::replace(oneLine, '\n', ' ');
    logf(kError, "render", "{}: {}", title, oneLine);
    // Without a shown window the log line above is the whole report.
    if (!holder.shown) return;
    const std::string titleText(title);
    const std::string messageText(message);
    if (!SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, titleText.c_str(), messageText.c_str(), holder.window))
        logf(kWarn, "render", "the error box could not open: {}", SDL_GetError());
}

// Call this while holder.window is still set: after destroyWindow the pointer is null and nothing
// is released here.
void Renderer::releaseWindow(WindowHolder& holder, SDL_GPUDevice* device) {
    if (holder.window != nullptr) SDL_ReleaseWindowFromGPUDevice(device, holder.window);
}

void Renderer::destroyWindow(WindowHolder& holder) {
    // The watch goes first, so that no display event can make update_refresh_period query a window
    // that is gone.
    SDL_RemoveEventWatch(display_watch, &holder);
    if (holder.window != nullptr) SDL_DestroyWindow(holder.window);
    holder.window = nullptr;
    holder.refreshPeriodMs = 0.0;
    holder.swapchainFormat = 0;
}

SDL_GPUShader* Renderer::createShader(SDL_GPUDevice* device, const ShaderRecord& record, ShaderStage stage) {
    // The module needs an entry point named main. otherBuffers is passed as the storage buffer
    // count, storage textures are fixed at none, and a stage other than Vertex is built as a
    // fragment shader.
    const SDL_GPUShaderCreateInfo info{
        .code_size = record.size,
        .code = static_cast<const Uint8*>(record.code),
        .entrypoint = "main",
        .format = SDL_GPU_SHADERFORMAT_SPIRV,
        .stage = stage == ShaderStage::Vertex ? SDL_GPU_SHADERSTAGE_VERTEX : SDL_GPU_SHADERSTAGE_FRAGMENT,
        .num_samplers = record.samplers,
        .num_storage_textures = 0,
        .num_storage_buffers = record.otherBuffers,
        .num_uniform_buffers = record.uniformBuffers,
        .props = 0,
    };
    SDL_GPUShader* shader = SDL_CreateGPUShader(device, &info);
    if (shader == nullptr) exit_on_sdl_failure("SDL_CreateGPUShader");
    return shader;
}

}  // namespace psx::host
