/*
 * Connects one overlay context to SDL events, the frame update and the render pass. Once the
 * runtime is ready, init makes the context and then tries to load the menu into it; a non-null
 * context is what counts as up, with or without a menu. Events go to the report form if there is
 * one, otherwise to the global keys, then to the open menu's navigation and last to the markup
 * context. Each frame needs update before render, so that the context is sized and laid out before
 * it draws.
 */
#include "ui/overlay_host.hpp"

#include <SDL3/SDL_video.h>

#include <algorithm>
#include <string_view>

#include "host/input/pad_buttons.hpp"
#include "host/window/device_renderer.hpp"
#include "support/log.hpp"
#include "ui/menu_document.hpp"
#include "ui/menu_machine.hpp"
#include "ui/menu_tabs.hpp"
#include "ui/render/overlay_runtime.hpp"
#include "ui/rml/context.hpp"
#include "ui/rml/sdl_input.hpp"

namespace psx::ui {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;

constexpr const char* kChannel = "rmlui";
constexpr std::string_view kContextBase = "tandrel_menu";

// Repeats are refused so that holding Escape or F1 toggles once instead of flickering for as long
// as the key is down.
bool keyPress(const SDL_Event& event, SDL_Scancode scancode) {
    return event.type == SDL_EVENT_KEY_DOWN && !event.key.repeat && event.key.scancode == scancode;
}

}  // namespace

OverlayHost::OverlayHost() = default;

OverlayHost::~OverlayHost() {
    shutdown();
    form_.reset();
    document_.reset();
}

void OverlayHost::bringUp(host::DeviceRenderer& renderer, host::WindowSize sink) {
    // Calling this again is harmless once a context exists, and a call made before the renderer
    // has its overlay runtime leaves the host down for a later call to try again.
    if (up() || renderer.overlay() == nullptr) return;
    init(renderer.overlay(), sink);
}

void OverlayHost::init(host::OverlayRuntime* runtime, host::WindowSize size) {
    if (up() || runtime == nullptr || !runtime->ready()) return;
    const auto [width, height] = size;

    runtime_ = runtime;
    // The runtime's check has said whether the asset directory is there; it says only what is
    // missing of the menu.
    std::string menuPath;
    const bool menuFound = runtime->assets().find("menu.rml", menuPath);

    if (width < 1 || height < 1)
        logf(kWarn, kChannel, "init got a degenerate sink {}x{}; the menu will be laid out for it as given", width,
             height);
    // The markup layer's contexts cannot fail to be made, so the host is always up from here.
    context_ = std::make_unique<rml::Context>(runtime->contextName(kContextBase),
                                              rml::Vector2i{std::max(width, 1), std::max(height, 1)},
                                              runtime->renderInterface(), runtime->fonts());

    // A missing or unparsable menu leaves the context up on purpose: the report form and the
    // debugger need only the context, while the menu calls test document_ and do nothing.
    rml::ElementDocument* loaded = menuFound ? context_->loadDocument(menuPath) : nullptr;
    if (loaded != nullptr) {
        document_ = std::make_unique<MenuDocument>(context_.get(), loaded, machine_);
        logf(kInfo, kChannel, "overlay up (sink {}x{}, {}/{} fonts, {} tabs / {} rows, ESC to toggle)", width, height,
             runtime->fontCount(), kOverlayFonts, document_->tab_count(), document_->row_count());
        return;
    }
    const std::string reason =
        !menuFound ? std::string("menu.rml was not found") : "LoadDocument(" + menuPath + ") FAILED to parse";
    logf(kError, kChannel,
         "MENU UNAVAILABLE — the overlay is up but has NOTHING TO SHOW. {} (fonts loaded: {}/{}; assets dir {})", reason,
         runtime->fontCount(), kOverlayFonts, runtime->assets().root());
}

void OverlayHost::handleEvent(const SDL_Event* event) {
    if (event == nullptr || !up()) return;
    // The form takes every event, Escape, F1 and the guide button included, so nothing pressed
    // while filling it in can open the menu underneath.
    if (form_ != nullptr) {
        toRml(*event);
        return;
    }
    if (keyPress(*event, SDL_SCANCODE_ESCAPE)) {
        if (document_ != nullptr)
            setOpen(!isOpen());
        else
            logf(kWarn, kChannel, "ESC ignored: no menu document loaded (see the LoadDocument error above)");
        return;
    }
    if (event->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN && event->gbutton.button == SDL_GAMEPAD_BUTTON_GUIDE) {
        if (document_ != nullptr) setOpen(!isOpen());
        return;
    }
    // This comes before the open-menu test, so the debugger can be shown over the bare picture;
    // render checks for it separately.
    if (keyPress(*event, SDL_SCANCODE_F1)) {
        runtime_->toggleDebugger(context_.get());
        return;
    }
    // Past this line document_ is known to be non-null, because isOpen is false without one;
    // handleOpenMenuEvent relies on that and does not test it.
    if (!isOpen()) return;
    handleOpenMenuEvent(*event);
}

// A key is offered to the menu first as a key and then as the pad button its scancode maps to, so
// keyboard and controller share one navigation path. Whatever the menu does not claim, and every
// other kind of event, such as mouse motion, text or a key release, goes on to the context.
void OverlayHost::handleOpenMenuEvent(const SDL_Event& event) {
    if (event.type == SDL_EVENT_KEY_DOWN) {
        if (document_->on_key(event.key.key)) return;
        if (document_->on_pad(host::pad_bit_for_scancode(event.key.scancode))) return;
    } else if (event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        const auto button = static_cast<SDL_GamepadButton>(event.gbutton.button);
        if (document_->on_pad(host::pad_bit_for_gamepad_button(button))) return;
    }
    toRml(event);
}

void OverlayHost::toRml(const SDL_Event& event) { rml::inputEventHandler(*context_, runtime_->window(), event); }

void OverlayHost::update() {
    if (!up()) return;
    if (machine_ != nullptr) {
        const present::RenderScale scale = machine_->renderScale();
        const rml::Vector2i sink{scale.sinkWidth, scale.sinkHeight};
        const rml::Vector2i now = context_->getDimensions();
        // The context is resized only on a real change, and a sink without area is ignored, so the
        // last usable layout stays.
        if (sink.x > 0 && sink.y > 0 && (sink.x != now.x || sink.y != now.y)) context_->setDimensions(sink);
    }
    // Read again each frame, so a window moved to a display with another scale is picked up at the
    // next update.
    context_->setDensityIndependentPixelRatio(SDL_GetWindowDisplayScale(runtime_->window()));
    // The document refreshes before the context updates, so that what it changes can be taken up
    // in the same frame.
    if (document_ != nullptr) document_->refresh();
    context_->update();
}

void OverlayHost::render(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, std::int32_t width,
                         std::int32_t height) {
    // With the menu closed, no form and no debugger there is nothing to draw, and the frame's
    // buffer upload is spared.
    if (!up() || (!isOpen() && form_ == nullptr && !context_->isDebuggerVisible())) return;
    RmlRenderInterfaceGpu* gpu = runtime_->renderInterface();
    if (gpu == nullptr) return;
    // The context's draw calls are only gathered between these two calls; endFrame issues them, so
    // the caller's pass must still be open when it runs.
    gpu->beginFrame(commands, pass, width, height);
    context_->render();
    gpu->endFrame();
}

void OverlayHost::setOpen(bool open) {
    if (document_ == nullptr) return;
    if (open)
        document_->open();
    else
        document_->close();
}

bool OverlayHost::isOpen() const { return document_ != nullptr && document_->is_open(); }

void OverlayHost::dumpMenu() {
    if (document_ != nullptr) document_->dump();
}

// Any form counts as text entry as a whole. Otherwise the focused element decides: an input
// without a type attribute is read as "text" and counts, while one of type "checkbox" does not.
bool OverlayHost::isTextEntryFocused() const {
    if (form_ != nullptr) return true;
    if (!up()) return false;
    const rml::Element* focus = context_->getFocusElement();
    if (focus == nullptr) return false;
    if (focus->getTagName() == "textarea") return true;
    if (focus->getTagName() != "input") return false;
    const std::string type = focus->getAttribute("type", "text");
    return type == "text" || type == "password";
}

bool OverlayHost::wantsInput() const {
    if (form_ != nullptr) return true;
    if (!up() || document_ == nullptr) return false;
    return isOpen() || isTextEntryFocused();
}

// The previous form is destroyed and the menu closed before anything can fail, so a null result
// still leaves both gone. A form that did not load is returned all the same, with an error logged;
// isShown tells the caller.
BugReportForm* OverlayHost::showBugReportForm(std::span<const std::string> pictures) {
    if (!up()) return nullptr;
    form_.reset();
    setOpen(false);
    if (!formMaker_) {
        logf(kError, kChannel, "the bug report form is not available in this build");
        return nullptr;
    }
    form_ = formMaker_(*context_, pictures, {.fontFamily = "Fira Sans", .title = "Report a bug"});
    if (form_ == nullptr) return nullptr;
    if (!form_->isShown()) logf(kError, kChannel, "the bug report form did not load");
    return form_.get();
}

void OverlayHost::closeBugReportForm() { form_.reset(); }

// The order matters: the form and the document were made over the context and must go before it,
// and the runtime must drop its debugger pointer while the context still exists, or it would be
// left dangling. Afterwards the host is down and init can bring it up again.
void OverlayHost::shutdown() {
    if (!up()) return;
    form_.reset();
    document_.reset();
    context_->unloadAllDocuments();
    runtime_->forgetContext(context_.get());
    context_.reset();
    runtime_ = nullptr;
}

}  // namespace psx::ui
