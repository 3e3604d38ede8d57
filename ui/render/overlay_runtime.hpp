#pragma once
// The process's overlay runtime: made once when the GPU device is up, over the renderer and its
// window. It holds the overlay's GPU render interface, the one font atlas every overlay context
// draws with and the asset check the fonts were found through, whose root every overlay file is
// looked up under, and hands out context names. Every machine's overlay host makes its context
// in it. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ui/asset_check.hpp"
#include "ui/render/rml_render_interface_gpu.hpp"
#include "ui/rml/context.hpp"
#include "ui/rml/fonts.hpp"

struct SDL_Window;

namespace psx::host {

class DeviceRenderer;

class OverlayRuntime {
public:
    // The overlay's fonts, looked up in this order; the overlay tries to load every one.
    static constexpr std::string_view kFontFiles[] = {"FiraSans-Regular.ttf", "FiraSans-Bold.ttf",
                                                      "FiraSansCondensed-Bold.ttf", "promptfont.ttf"};

    // Makes the render interface over the renderer, whose device must be up, and loads the fonts
    // through the asset check, which reports what is missing.
    static std::unique_ptr<OverlayRuntime> create(DeviceRenderer& renderer);
    ~OverlayRuntime();
    OverlayRuntime(const OverlayRuntime&) = delete;
    OverlayRuntime& operator=(const OverlayRuntime&) = delete;

    // Releases the fonts' textures and the render interface while the device is still up; the
    // runtime is not ready afterwards. A second call does nothing.
    void shutdown();

    SDL_Window* window() const { return window_; }
    ui::RmlRenderInterfaceGpu* renderInterface() const { return renderInterface_.get(); }
    rml::FontAtlas* fonts() const { return fonts_.get(); }
    // Resolved and reported once, at creation; a file looked up later says only that it is missing.
    ui::AssetCheck& assets() { return assets_; }
    bool ready() const { return renderInterface_ != nullptr; }
    std::uint32_t fontCount() const { return fonts_ != nullptr ? static_cast<std::uint32_t>(fonts_->faceCount()) : 0; }

    // The base name, "#" and the number of contexts named so far, this one included.
    std::string contextName(std::string_view base);
    // Shows or hides the debugger (ImGui's metrics window) on the context: one debugger for the
    // process, moved to the context it is toggled on; a move while it is shown hides it.
    void toggleDebugger(rml::Context* context);
    // A context that goes while the debugger is on it leaves the debugger hidden, on none; its
    // host calls this before the context goes.
    void forgetContext(const rml::Context* context);

private:
    explicit OverlayRuntime(DeviceRenderer& renderer);
    void loadFonts();

    SDL_Window* window_ = nullptr;
    std::unique_ptr<ui::RmlRenderInterfaceGpu> renderInterface_;
    std::unique_ptr<rml::FontAtlas> fonts_;
    ui::AssetCheck assets_;
    std::uint32_t contextCounter_ = 0;
    rml::Context* debuggerContext_ = nullptr;
};

}  // namespace psx::host
