#pragma once
// The texture and rectangles the record path presents: what the present sink draws and what the
// record picture shot writes.

#include <cstdint>

#include "present/record/primitive_bounds.hpp"

struct SDL_GPUTexture;

namespace psx::present {

struct PresentSource {
    SDL_GPUTexture* texture = nullptr;
    // In the texture's native units: the presented part and the part of it that holds drawn
    // content.
    VramRect presented{};
    VramRect drawn{};
    std::int32_t scale = 1;
};

}  // namespace psx::present
