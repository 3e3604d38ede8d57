#pragma once
// The sink's count of fields it could and could not show: a window without a swapchain image
// (minimised, hidden, occluded) is no error, so it is said once when it starts and once when it
// ends. The counts are never reset.

#include <cstdint>
#include <string_view>

namespace psx::present {

class SwapchainAccounting {
public:
    // One acquire's outcome; `sdlError` is SDL's text when there was no image.
    void note(bool gotImage, std::string_view sdlError);

    std::uint32_t skipped() const { return skipped_; }
    std::uint32_t presented() const { return presented_; }
    bool idle() const { return idle_; }

private:
    std::uint32_t skipped_ = 0;
    std::uint32_t presented_ = 0;
    bool idle_ = false;
};

}  // namespace psx::present
