#pragma once
// What a title selector panel's present sink hands its picture to, and the panels the selector's
// own present draws (its pane plan).

#include <array>
#include <cstdint>
#include <functional>

struct SDL_GPUTexture;

namespace psx::host {

// The built callback receives the pane's present image and its size; the turn-ended callback
// says that the panel's turn of presentation is over.
struct PaneHost {
    std::function<void(SDL_GPUTexture* image, std::int32_t width, std::int32_t height)> built;
    std::function<void()> turnEnded;
};

// A panel sink's last picture as the selector reads it: the present image (an SDL GPU texture),
// its size, and the size of the picture's rectangle in it; all zero without one.
struct PanelPicture {
    std::uint64_t texture = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t viewportWidth = 0;
    std::int32_t viewportHeight = 0;
};

// One panel of the selector's layout, in sink pixels.
struct PaneRecord {
    SDL_GPUTexture* texture = nullptr;  // may be absent
    bool flat = false;                  // draw the renderer's white texel instead
    float x = 0.0F;
    float y = 0.0F;
    float width = 0.0F;
    float height = 0.0F;
    std::array<float, 4> seam{};  // left at the top and bottom, right at the top and bottom
    std::array<float, 4> tint{};
};

}  // namespace psx::host
