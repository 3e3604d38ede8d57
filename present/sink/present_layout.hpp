#pragma once
// Where a picture lands: the display's layout in the present image, and the aspect-keeping fit
// that also places the present image in the swapchain image, a host image in the present image
// and a present in a clip frame. Pure arithmetic, no GPU.

#include <array>
#include <cstdint>

#include "present/sink/present_request.hpp"

namespace psx::present {

struct FitRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const FitRect&) const = default;
};

// The largest rectangle of the aspect (aspectWidth : aspectHeight) inside the box, centred (the
// halves truncated toward zero). Both aspect sides must be positive.
FitRect fitCentred(std::int64_t aspectWidth, std::int64_t aspectHeight, std::int32_t boxWidth,
                   std::int32_t boxHeight);

PresentLayout computeLayout(const PresentRequest& request);

// A host image in the present image: in window mode fitted 4:3 with the whole image as its
// source; in pane mode filling the present image with the image cropped to 4:3 of it. The source
// is in normalized coordinates (x, y, width, height).
struct HostImagePlacement {
    FitRect viewport;
    std::array<float, 4> source{0.0F, 0.0F, 1.0F, 1.0F};
};
HostImagePlacement placeHostImage(std::int32_t presentWidth, std::int32_t presentHeight, std::int32_t imageWidth,
                                  std::int32_t imageHeight, bool paneMode);

}  // namespace psx::present
