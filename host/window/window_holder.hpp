#pragma once
// What the renderer keeps about its window and the embedded shader modules.

#include <cstdint>

struct SDL_Window;

namespace psx::host {

struct WindowSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct WindowHolder {
    SDL_Window* window = nullptr;
    bool shown = false;              // created to be shown
    bool fullscreenApplied = false;  // the state last asked of SDL
    double refreshPeriodMs = 0.0;    // 0 while the display's rate is unknown
    std::uint32_t swapchainFormat = 0;
};

// One embedded SPIR-V module.
struct ShaderRecord {
    const void* code = nullptr;
    std::uint32_t size = 0;  // bytes
    std::uint32_t samplers = 0;
    std::uint32_t uniformBuffers = 0;
    std::uint32_t otherBuffers = 0;  // storage buffers the stage reads
};

enum class ShaderStage : std::uint8_t { Vertex = 0, Fragment = 1 };

// The overlay's runtime: defined by the overlay library, which sits above this one, and made by
// the shell once the GPU device is up.
class OverlayRuntime;

// The frame period of a display mode's refresh rate; 0 when there is no mode or no rate.
double refresh_period_ms(float refreshRate);

}  // namespace psx::host
