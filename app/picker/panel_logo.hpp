#pragma once
// A panel's logo and the host texture made from it, once per renderer.

#include "app/picker/title_logo.hpp"

struct SDL_GPUTexture;

namespace psx::host {

class DeviceRenderer;

class PanelLogo {
public:
    explicit PanelLogo(LogoImage image) : image_(std::move(image)) {}
    ~PanelLogo();
    PanelLogo(const PanelLogo&) = delete;
    PanelLogo& operator=(const PanelLogo&) = delete;
    PanelLogo(PanelLogo&& other) noexcept;
    PanelLogo& operator=(PanelLogo&& other) noexcept;

    // Null for an empty image; made on first use and kept while the renderer stays the same.
    SDL_GPUTexture* texture(DeviceRenderer& renderer);

    const LogoImage& image() const { return image_; }
    std::int32_t width() const { return image_.width; }
    std::int32_t height() const { return image_.height; }

private:
    void release();

    LogoImage image_;
    DeviceRenderer* owner_ = nullptr;
    SDL_GPUTexture* texture_ = nullptr;
};

}  // namespace psx::host
