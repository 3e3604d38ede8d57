/*
 * Builds and tears down what all overlay contexts draw with: the GPU render interface and the font
 * atlas. Creation insists on a live device, makes both objects and then fills the atlas from the
 * font files found. The runtime also remembers, without owning it, the context that the debugger
 * was last toggled on, which is why a context must be forgotten here before it is destroyed.
 */
#include "ui/render/overlay_runtime.hpp"

#include <cstdlib>

#include "host/window/device_renderer.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kError;
using vantor::log::logf;

constexpr const char* kChannel = "rmlui";
// The bootstrap places the fonts in their own folder of the asset directory.
constexpr std::string_view kFontFolder = "fonts/";

}  // namespace

std::unique_ptr<OverlayRuntime> OverlayRuntime::create(DeviceRenderer& renderer) {
    if (renderer.device() == nullptr) {
        logf(kError, kChannel, "the overlay runtime needs the GPU device up");
        std::abort();
    }
    // The constructor is private, so std::make_unique cannot reach it.
    auto runtime = std::unique_ptr<OverlayRuntime>(new OverlayRuntime(renderer));
    runtime->loadFonts();
    return runtime;
}

OverlayRuntime::OverlayRuntime(DeviceRenderer& renderer)
    : window_(renderer.window().window),
      renderInterface_(std::make_unique<ui::RmlRenderInterfaceGpu>(&renderer)),
      fonts_(std::make_unique<rml::FontAtlas>()) {}

OverlayRuntime::~OverlayRuntime() { shutdown(); }

void OverlayRuntime::loadFonts() {
    assets_.resolveRoot();
    // A font that is not found is passed over silently here, leaving the report after the loop to
    // tell of it; only a file the atlas rejects is logged on the spot.
    for (const std::string_view file : kFontFiles) {
        std::string path;
        if (!assets_.find(std::string(kFontFolder) + std::string(file), path)) continue;
        if (!fonts_->loadFontFace(path))
            logf(kError, kChannel, "font present but rejected by the font engine: {}", path);
    }
    assets_.report();
}

void OverlayRuntime::shutdown() {
    // The fonts' textures belong to the render interface, which releases them with itself.
    debuggerContext_ = nullptr;
    fonts_.reset();
    renderInterface_.reset();
}

std::string OverlayRuntime::contextName(std::string_view base) {
    ++contextCounter_;
    return std::string(base) + "#" + std::to_string(contextCounter_);
}

void OverlayRuntime::toggleDebugger(rml::Context* context) {
    // The state is read before the old context is hidden, since both may be the same context.
    // Shown on A and toggled for B, it ends hidden on both, and the next toggle for B shows it.
    const bool shown = debuggerContext_ != nullptr && debuggerContext_->isDebuggerVisible();
    if (debuggerContext_ != nullptr) debuggerContext_->setDebuggerVisible(false);
    debuggerContext_ = context;
    if (context != nullptr) context->setDebuggerVisible(!shown);
}

void OverlayRuntime::forgetContext(const rml::Context* context) {
    if (context != nullptr && context == debuggerContext_) debuggerContext_ = nullptr;
}

}  // namespace psx::host
