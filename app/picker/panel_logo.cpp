/*
 * Keeps the logo's pixels and uploads them on demand, remembering which renderer made the texture
 * so that release() hands it back to that same one. A renderer must therefore outlive the textures
 * made from it.
 */
#include "app/picker/panel_logo.hpp"

#include <utility>

#include "host/window/device_renderer.hpp"

namespace psx::host {

PanelLogo::~PanelLogo() { release(); }

// Exchanging leaves the source without an owner, so its destructor releases nothing.
PanelLogo::PanelLogo(PanelLogo&& other) noexcept
    : image_(std::exchange(other.image_, {})),
      owner_(std::exchange(other.owner_, nullptr)),
      texture_(std::exchange(other.texture_, nullptr)) {}

PanelLogo& PanelLogo::operator=(PanelLogo&& other) noexcept {
    if (this == &other) return *this;
    release();
    image_ = std::exchange(other.image_, {});
    owner_ = std::exchange(other.owner_, nullptr);
    texture_ = std::exchange(other.texture_, nullptr);
    return *this;
}

void PanelLogo::release() {
    if (owner_ != nullptr) owner_->releaseTexture(texture_);
    owner_ = nullptr;
    texture_ = nullptr;
}

SDL_GPUTexture* PanelLogo::texture(DeviceRenderer& renderer) {
    if (image_.width <= 0 || image_.height <= 0) return nullptr;
    // A different renderer gets a fresh upload, and a null texture is tried again on the next
    // call.
    if (texture_ != nullptr && owner_ == &renderer) return texture_;
    release();
    texture_ = renderer.createTextureWithPixels(
        {.width = static_cast<std::uint32_t>(image_.width), .height = static_cast<std::uint32_t>(image_.height)},
        image_.pixels);
    owner_ = &renderer;
    return texture_;
}

}  // namespace psx::host
