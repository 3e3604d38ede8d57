#pragma once
// The last 60 presented pictures, scaled down to 640 x 360 on the GPU with the time each was
// shown, written on request as an animated PNG (the bug report's motion clip).

#include <SDL3/SDL_gpu.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace psx::host {
class DeviceRenderer;
class MonotonicClock;
}  // namespace psx::host

namespace psx::present {

inline constexpr std::uint32_t kClipLayers = 60;
inline constexpr std::uint32_t kClipWidth = 640;
inline constexpr std::uint32_t kClipHeight = 360;
inline constexpr std::uint32_t kClipFrameBytes = kClipWidth * kClipHeight * 4;

class PresentClipRing {
public:
    PresentClipRing(host::DeviceRenderer& renderer, host::MonotonicClock& clock, bool enabled);
    ~PresentClipRing();
    PresentClipRing(const PresentClipRing&) = delete;
    PresentClipRing& operator=(const PresentClipRing&) = delete;

    // Records one capture of the image into the command buffer; the number of valid layers
    // before it, 0 when the image is unusable, 1 without doing anything when not enabled.
    std::uint32_t capture(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* image, std::int32_t width,
                          std::int32_t height);
    // The valid layers, oldest first.
    bool writeClip(const std::string& path);

    std::uint32_t count() const { return count_; }

private:
    host::DeviceRenderer* renderer_;
    host::MonotonicClock* clock_;
    bool enabled_;
    SDL_GPUTexture* clipTexture_ = nullptr;
    std::uint32_t next_ = 0;
    std::uint32_t count_ = 0;
    std::array<std::int64_t, kClipLayers> stamps_{};
};

}  // namespace psx::present
