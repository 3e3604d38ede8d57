#pragma once
// One drawable copy of a VRAM area at an integer scale. Every colour texture holds one 16-bit
// PlayStation pixel per R8G8 texel (low byte in R, high byte in G).

#include <cstdint>

struct SDL_GPUTexture;

namespace psx::present {

struct RecordTarget {
    SDL_GPUTexture* live = nullptr;       // the picture; drawn into when a record goes onto the base
    SDL_GPUTexture* snapshot = nullptr;   // sampler only: what the shaders read of the render target
    SDL_GPUTexture* composed = nullptr;   // drawn into when a record goes over the base
    SDL_GPUTexture* previous = nullptr;   // live as it was before the last incremental record
    SDL_GPUTexture* depthStencil = nullptr;  // made by the first pass that needs depth
    std::int32_t width = 0, height = 0;   // native pixels
    std::int32_t scale = 1;               // every texture is width * scale by height * scale
    std::int32_t originX = 0, originY = 0;  // native VRAM position of the top-left corner
    // A crop section's UI layer: its scale and its origin in target pixels; scale 0 elsewhere.
    std::int32_t uiScale = 0, uiX = 0, uiY = 0;
};

}  // namespace psx::present
